// What lies around the emulated PC: the process of the Linux program, or the
// unit tests. The program links process.cpp, which gives these functions on
// the terminal, standard input and the system clock; the testing library
// (platform/host/testing/) links its own in their place: scripted keys, a
// virtual clock, an end of the program that the test catches. Nothing else
// in the host platform asks which of the two it runs in.
#pragma once

#include <poll.h>
#include <stdint.h>

#include <vector>

#include "platform/services.h"

namespace Host {

// ---- The end of the program: the process ends with the code (the test's
// run of the program ends there). Called by PlatformExit, once the door's
// exit procedure has run.
[[noreturn]] void EndProcess(uint8_t code);

// ---- The local keyboard's input, which keyboard.cpp decodes into keys.
// Appends what has come, waiting up to timeoutMs for the first byte.
void ReadKeyboardInput(std::vector<uint8_t>& bytes, int timeoutMs);
// The descriptor whose input brings keys (the board's idle wait wakes on
// it, and a child program may read it), or -1 when there is none.
int KeyboardDescriptor();
// True once no keystroke will come any more.
bool KeyboardInputEnded();
// KeyPressed or ReadKey found no key waiting.
void NoKeyWaiting();
// The speaker's beep.
void SoundBeep();

// ---- The clock the door reads.
// Nanoseconds since local midnight now, and at the checkpoint just passed
// (from its coarse clock reading, main_loop.h IterateIfClockMoved).
int64_t TimeOfDayNs();
int64_t TimeOfDayNsAtCheckpoint();
// Nanoseconds on a clock that only moves forward; the device models pace
// their lines by it.
uint64_t MachineNanoseconds();
// How far the time of day the door reads may lag behind the time: the
// idle wait for a change of it sleeps so much longer, so that the door
// finds the change when it wakes instead of waking again a moment later.
int64_t ClockLagNs();
// The door's pause (Delay): the time passes, with the machine served.
void Pause(uint16_t milliseconds);

// ---- The sysop's console (console_server.h): the door knows its node, and
// the Linux program starts serving its console there.
void OfferConsole(int node);

// ---- The board.
// The idle wait's sleep (main_loop.h): ppoll(2) on the poll set, until one
// of fds is ready or ns have passed.
void SleepUntilInput(std::vector<pollfd>& fds, int64_t ns);
// Every delivery point of the board, after the UARTs' poll.
void AtDeliveryPoint();
// A software interrupt before the board's own answers; true when answered.
bool AnswerSoftwareInterrupt(uint8_t vector, Registers& regs);
// Every port access, as the door made it.
void NotePortAccess(uint16_t port, uint8_t value, bool write);
// The writes of one string output, each as an access of its own.
void NotePortWrites(uint16_t port, const uint8_t* bytes, size_t count);
// The idle calls of a door without a time slice to release.
enum class IdleCall { kOs2Idle, kHalt };
void NoteIdleCall(IdleCall call);

}  // namespace Host
