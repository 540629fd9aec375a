// MS-DOS services: the INT 21h function numbers, the other DOS vectors, the
// multiplex calls of the multitaskers and the layout of the program segment
// prefix. platform/dos calls them, the door's multitasker probes make the
// multiplex calls, and the host's emulated PC answers them.
#pragma once

#include <stdint.h>

namespace DosVector {
constexpr uint8_t kDivideError = 0x00;
constexpr uint8_t kDos = 0x21;
constexpr uint8_t kCtrlBreak = 0x23;
constexpr uint8_t kCriticalError = 0x24;
constexpr uint8_t kMultiplex = 0x2F;
}  // namespace DosVector

// Function numbers, loaded into AH.
namespace DosFunction {
constexpr uint8_t kSetDrive = 0x0E;
constexpr uint8_t kGetDrive = 0x19;
constexpr uint8_t kSetVector = 0x25;
constexpr uint8_t kGetDate = 0x2A;
constexpr uint8_t kSetDate = 0x2B;
constexpr uint8_t kGetTime = 0x2C;
constexpr uint8_t kGetVersion = 0x30;
constexpr uint8_t kGetVector = 0x35;
constexpr uint8_t kChangeDir = 0x3B;
constexpr uint8_t kCreate = 0x3C;
constexpr uint8_t kOpen = 0x3D;
constexpr uint8_t kClose = 0x3E;
constexpr uint8_t kRead = 0x3F;
constexpr uint8_t kWrite = 0x40;
constexpr uint8_t kErase = 0x41;
constexpr uint8_t kSeek = 0x42;
constexpr uint8_t kGetCurrentDir = 0x47;
constexpr uint8_t kExec = 0x4B;
constexpr uint8_t kExit = 0x4C;
constexpr uint8_t kCreateNew = 0x5B;
}  // namespace DosFunction

// AX of the calls that find a multitasker and give it time slices: INT 21h
// for the first two, the multiplex interrupt for the others.
namespace MultitaskCall {
// Set date with an invalid date, CX and DX holding DESQview's signature.
constexpr uint16_t kDesqviewCheck = DosFunction::kSetDate << 8 | 0x01;
// The DOS version, which OS/2's DOS sessions give as 20.x.
constexpr uint16_t kDosVersion = DosFunction::kGetVersion << 8;
constexpr uint16_t kWindowsCheck = 0x1600;
// Windows' and OS/2 2.0's release of the time slice.
constexpr uint16_t kReleaseTimeSlice = 0x1680;
}  // namespace MultitaskCall

// AL of the seek function: offset from the start of the file.
constexpr uint8_t kSeekFromStart = 0;
// AL of the seek function: offset from the end of the file.
constexpr uint8_t kSeekFromEnd = 2;
// AL of the open function: write only, other programs denied writing while
// it is open (where SHARE is loaded), so that adds to one file take turns.
constexpr uint8_t kOpenWriteDenyWrite = 0x21;
// The handle of standard output.
constexpr uint16_t kStandardOutput = 1;
// AL of the exec function: load and run.
constexpr uint8_t kExecLoadAndRun = 0;
// DL of the current-directory function: the current drive.
constexpr uint8_t kDefaultDrive = 0;
// Attributes of a created file: none (an ordinary file).
constexpr uint16_t kNormalAttributes = 0;
// Bytes of the buffer the current-directory function fills.
constexpr uint16_t kCurrentDirBytes = 64;

// Offsets in the program segment prefix, which starts our segment.
namespace Psp {
constexpr uint16_t kEnvironmentSegment = 0x2C;
constexpr uint16_t kFcb1 = 0x5C;
constexpr uint16_t kFcb2 = 0x6C;
constexpr uint16_t kTailLength = 0x80;
constexpr uint16_t kTailText = 0x81;
// The tail and its length byte fill the rest of the PSP.
constexpr uint8_t kTailMax = 127;
}  // namespace Psp

// A command tail for exec: length byte, up to 126 characters, CR.
constexpr uint8_t kExecTailMax = 126;
