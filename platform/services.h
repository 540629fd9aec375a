// The primitives of the PC under the door: MS-DOS, the BIOS and the hardware.
//
// platform/dos implements them on a real PC (or DOSBox); platform/host on the
// small emulated PC of the Linux build. Everything above the platform layer
// reaches the machine only through this header and the modules written once
// on top of it (program.h, textwin.h, textfile.h).
//
// Error numbers are those of MS-DOS: 0 success, 2 file not found, 3 path not
// found, 5 access denied, 6 invalid handle, 15 invalid drive.
#pragma once

#include <stdint.h>

#include "platform/ascii.h"
#include "platform/str.h"

namespace DosError {
constexpr uint16_t kNone = 0;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidAccessCode = 12;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kWriteFault = 29;
constexpr uint16_t kReadFault = 30;
constexpr uint16_t kFileExists = 80;
}  // namespace DosError

// ---- Command line -------------------------------------------------------

// Number of arguments after the program name.
int ArgCount();
// Argument n (1-based) as typed; empty when n is out of range.
StrRef ArgText(int n);
// The command line from argument n on, as typed: the blanks between its
// arguments are kept. Empty when n is out of range.
StrRef ArgTail(int n);

// ---- Program end --------------------------------------------------------

// Ends the process at once with the exit code, putting back whatever the
// platform itself hooked. Runs no exit procedure: program.h does that.
[[noreturn]] void PlatformExit(uint8_t code);

// Hands the message of a fault that ends the program to where the system
// keeps such messages: on Linux standard error, once the terminal is given
// back; on DOS nowhere, as the local screen shows it.
void ReportFault(StrRef text);

// The message of a fault of the platform itself that ends the program with
// exit code 1 (the Linux program's own start faults, such as a COM port
// without a line); empty when there was none. A PC has no such faults.
StrRef PlatformFault();

// Hands a warning that does not end the program to where the system keeps
// such messages: on Linux standard error, once the terminal is given back;
// on DOS nowhere, as the local screen shows it.
void ReportWarning(StrRef text);

// ---- Files --------------------------------------------------------------

namespace FileMode {
constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;
constexpr uint8_t kReadWrite = 2;
}  // namespace FileMode

uint16_t FileOpen(StrRef name, uint8_t mode, int16_t& handle);
// Creates the file, or empties an existing one, open for writing.
uint16_t FileCreate(StrRef name, int16_t& handle);
// Creates the file open for writing only when nothing of that name is there
// (kFileExists otherwise); on Linux a symbolic link of the name counts as
// there, wherever it points, and nothing is created through it.
uint16_t FileCreateNew(StrRef name, int16_t& handle);
uint16_t FileClose(int16_t handle);
// Reads up to count bytes; got < count only at the end of the file.
uint16_t FileRead(int16_t handle, void* buffer, uint16_t count, uint16_t& got);
uint16_t FileWrite(int16_t handle, const void* buffer, uint16_t count, uint16_t& put);
// Positions at a byte offset from the start of the file.
uint16_t FileSeek(int16_t handle, uint32_t offset);
uint16_t FileErase(StrRef name);
// Adds count bytes to the end of the file in one write, creating it when it
// does not exist, so that programs that add lines to one file at once never
// mix their lines. On Linux never through a symbolic link, and to nothing
// but a plain file; on DOS a device name (PRN) takes the bytes.
uint16_t FileAppend(StrRef name, const void* buffer, uint16_t count);

// Writes text to the program's standard output, where the prompt that ran it
// shows it (or the file it was redirected to).
void WriteStandardOutput(StrRef text);
// The line end of the system's text files: CR LF on DOS, LF on Linux.
StrRef SystemLineEnd();

// ---- Time and system ----------------------------------------------------

struct TimeOfDay {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t hundredths;
};

void GetTimeOfDay(TimeOfDay& time);

struct Date {
    uint16_t year;
    uint8_t month;  // 1 to 12
    uint8_t day;    // 1 to 31
};

void GetDate(Date& date);

struct DosVersionNumber {
    uint8_t major;
    uint8_t minor;
};

DosVersionNumber DosVersion();

// The value of an environment variable; empty when it is not set.
void GetEnv(StrRef name, String& value);

// Runs a program with a command tail and waits for it. Returns the error
// number of the start (0 when it ran); the program's own exit status is not
// reported.
uint16_t RunProgram(StrRef path, StrRef commandTail);

// Current drive: 0 = A, 1 = B, 2 = C ...
uint8_t GetDrive();
// Returns the error number (kInvalidDrive when the drive does not exist).
uint16_t SetDrive(uint8_t drive);
// Current directory of the current drive as a full path with drive letter
// ("C:\BBS").
uint16_t GetCurrentDir(String& path);
uint16_t ChangeDir(StrRef path);

// ---- Interrupts and ports -----------------------------------------------

// A real-mode far pointer, segment in the high word.
using FarPtr = uint32_t;

using InterruptBody = void (*)();

FarPtr GetVector(uint8_t vector);
void SetVector(uint8_t vector, FarPtr handler);
// The entry point of a hardware interrupt handler whose work is body: the
// platform's thunk saves the machine state, calls body, sends nothing to the
// interrupt controller and returns from the interrupt. The body does its own
// end-of-interrupt. At most kMaxInterruptBodies different bodies.
constexpr int kMaxInterruptBodies = 2;
FarPtr InterruptEntry(InterruptBody body);

void DisableInterrupts();
void EnableInterrupts();

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
// The count bytes written to port one after the other, first to last, as
// the processor's string output does it: for filling a FIFO at once.
void PortOutBytes(uint16_t port, const uint8_t* bytes, uint16_t count);

// Low word of the BIOS timer tick count at 0040:006C (about 18.2 a second).
uint16_t BiosTicks();

// Register block of a software interrupt call, for the multitasker probes and
// idle calls. flags holds the carry flag in bit 0 after the call.
struct Registers {
    uint16_t ax, bx, cx, dx, si, di;
    uint16_t flags;
};

void SoftwareInterrupt(uint8_t vector, Registers& regs);

// The idle call of an OS/2 virtual DOS machine (HLT followed by 35h CAh).
void Os2Idle();
// Enables interrupts and halts the processor until the next one arrives (the
// timer tick, the keyboard or a serial port), so that an idle wait without a
// multitasker does not spin.
void WaitForInterrupt();
// The second of the day (0 to 86399, or past it for one after midnight)
// before which the door's wait has nothing to do but take a key or a
// caller's byte: the idle call that comes next may last until then. The
// PC's halt ends at the next timer tick all the same; the emulated PC's
// idle wait sleeps until the deadline, so that a door that waits for a key
// does not wake every second. A read of the time of day before the idle
// call ends the deadline.
void IdleUntil(int32_t secondOfDay);

// ---- The caller's line ---------------------------------------------------

// The handle of a handed-over caller when the drop file gives none.
constexpr int32_t kNoHandle = -1;

// The COM port of a caller whom the BBS handed over by a handle, as
// DOOR32.SYS does: socket is false for a serial line, true for a telnet
// socket. On a PC a handle of 1 to 4 names the port and any other means
// COM1. The Linux program takes a serial caller on COM1 and puts a socket
// handle itself behind COM1 as the caller's line; when the socket has no
// handle or the handle is no open descriptor, COM1's line from KESTOR_COM1
// serves, and without one it ends with a message.
int16_t HandedOverPort(bool socket, int32_t handle);

// The COM port of a caller whom the drop file calls local (DOOR32.SYS comm
// type 0), or 0 when he is: a PC's local caller sits at its keyboard; the
// Linux program takes COM1 when KESTOR_COM1 gives it a line, as for a board
// that runs its doors on standard input and output and writes comm type 0.
int16_t LocalCallerPort();

// Called at start-up before the door talks to a remote caller on COM port
// (1..4). A PC has its ports as they are; the Linux program ends with a
// message naming the setting to make when no line stands behind the port.
void CheckCallerLine(int16_t port);

// ---- What the door tells those who watch the node -----------------------

// The door's account of itself for a sysop who watches the node from outside
// the machine: the Linux program serves its local screen to watchers and
// lists what each door is doing; a PC has nobody to tell.
enum class DoorActivity : uint8_t { kStarting, kDenialScreen, kChat, kShell };

// The caller is known: the node the drop file gives and his name.
void AnnounceCaller(int16_t node, StrRef name);
// The door begins to do this; the activity it did before is returned, so
// that a chat or a shell can give it back when it ends.
DoorActivity AnnounceActivity(DoorActivity activity);

// ---- Video --------------------------------------------------------------

constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint8_t kMonoMode = 7;

// The BIOS video mode when the program started.
uint8_t VideoModeAtStart();

// Hardware cursor, 0-based, on display page 0.
void SetCursorPos(uint8_t column, uint8_t row);
void GetCursorPos(uint8_t& column, uint8_t& row);
// Cursor shape as INT 10h AH=03h reports it (start line high byte, end line
// low byte); kHiddenCursorShape hides the cursor.
constexpr uint16_t kHiddenCursorShape = 0x2000;
uint16_t GetCursorShape();
void SetCursorShape(uint16_t shape);

// Text-mode video memory. A cell is a word: character in the low byte,
// attribute in the high byte; offsets are in bytes.
uint16_t VideoPeek(uint16_t segment, uint16_t offset);
void VideoPoke(uint16_t segment, uint16_t offset, uint16_t cell);
void VideoFill(uint16_t segment, uint16_t offset, uint16_t cell, uint16_t cells);
// Moves cells within one segment; the ranges may overlap.
void VideoMove(uint16_t segment, uint16_t to, uint16_t from, uint16_t cells);
void VideoRead(uint16_t segment, uint16_t offset, void* buffer, uint16_t bytes);
void VideoWrite(uint16_t segment, uint16_t offset, const void* buffer, uint16_t bytes);
// Writes a cell from offset on for each byte of text that shows, with attr,
// up to count bytes or the first that does not show; the bytes written.
// A byte shows from a blank up but for DEL, and below a blank when its bit
// in controls is clear. Each cell is written as its byte is read: no cells
// are built elsewhere first, and the bytes are not scanned first.
uint16_t VideoWriteShown(uint16_t segment, uint16_t offset, uint8_t attr, const char* text,
                         uint16_t count, uint32_t controls);
inline bool ShowsAsGlyph(uint8_t ch, uint32_t controls) {
    return ch >= Ascii::kBlank ? ch != Ascii::kDelete : !((controls >> ch) & 1);
}
// Writes count glyphs (at most kGlyphRunMax), each byte of glyphs as it is
// (none is DEL), into the cells from offset on with attr; the row's end is the caller's
// to keep. The kGlyphRunMax bytes from glyphs on must be readable, so that
// the Linux program can build and store them all at once.
constexpr uint8_t kGlyphRunMax = 16;
void VideoPutGlyphs(uint16_t segment, uint16_t offset, uint8_t attr, const char* glyphs,
                    uint8_t count);

// Memory for two saved screens of 4000 bytes each, which the chat (0) and
// the sysop's shell (1) save the screen in. KESTOR.COM lays it over the
// code that only start-up runs, which is done before a chat or a shell can
// begin, so that the door stays small while the shell runs.
constexpr uint16_t kSavedScreenBytes = 4000;
constexpr uint8_t kChatSavedScreen = 0;
constexpr uint8_t kShellSavedScreen = 1;
uint8_t* SavedScreenArea(uint8_t which);

// Memory that the local ANSI rendering may keep its memo of whole control
// sequences in (what each sequence's bytes came to when it was first read):
// kSequenceMemoSlots slots of kSequenceMemoSlotBytes bytes at
// SequenceMemoArea(), 64-byte aligned and zero at start; the count is a
// power of two. The Linux program lends 16,384 slots, which hold the few
// thousand sequences that art repeats with few of them sharing a slot.
// KESTOR.COM, whose code, data and stack share one 64 KB segment, lends
// none: a 16-bit program's pointers are narrower than 64 bits. The
// rendering then reads every sequence by its bytes, and as the count is
// known when the program is compiled, the memo's code is left out of it as
// well.
constexpr uint32_t kSequenceMemoSlots = sizeof(void*) >= 8 ? 16384 : 0;
constexpr uint16_t kSequenceMemoSlotBytes = 32;
void* SequenceMemoArea();

// ---- Keyboard, speaker, pauses ------------------------------------------

// True when a keystroke is waiting; never waits.
bool KeyPressed();
// Waits for a keystroke. An ordinary key gives its character; an extended
// key gives 0, and the next call gives its scan code.
uint8_t ReadKey();
// True when the extended key with this scan code is among the keystrokes
// waiting: it is then read, with the keys typed before it. Otherwise every
// key stays where it is. Never waits.
bool TakeWaitingKey(uint8_t scanCode);

// Scan codes of the extended keys the door acts on.
namespace ScanCode {
constexpr uint8_t kAltD = 0x20;
constexpr uint8_t kF6 = 0x40;
constexpr uint8_t kF7 = 0x41;
constexpr uint8_t kF9 = 0x43;
constexpr uint8_t kF10 = 0x44;
constexpr uint8_t kHome = 0x47;
}  // namespace ScanCode
void Beep();
void Delay(uint16_t milliseconds);
