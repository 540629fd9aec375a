// PC BIOS services and data used by platform/dos.
#pragma once

#include <stdint.h>

namespace BiosVector {
constexpr uint8_t kVideo = 0x10;
constexpr uint8_t kSystem = 0x15;
constexpr uint8_t kKeyboard = 0x16;
}  // namespace BiosVector

// INT 10h functions, loaded into AH.
namespace VideoFunction {
constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint8_t kSetCursorPos = 0x02;
constexpr uint8_t kGetCursor = 0x03;
constexpr uint8_t kTeletype = 0x0E;
constexpr uint8_t kGetMode = 0x0F;
}  // namespace VideoFunction

// Bit 7 of the mode number reports "do not clear" on some BIOSes.
constexpr uint8_t kVideoModeMask = 0x7F;
constexpr uint8_t kDisplayPage = 0;

// INT 16h functions, loaded into AH.
namespace KeyboardFunction {
constexpr uint8_t kRead = 0x00;
constexpr uint8_t kPeek = 0x01;
}  // namespace KeyboardFunction

// The character byte of an extended key: 0, or E0h for the grey keys.
constexpr uint8_t kExtendedKey = 0x00;
constexpr uint8_t kExtendedGreyKey = 0xE0;

// INT 15h function: wait CX:DX microseconds.
constexpr uint8_t kSystemWait = 0x86;
constexpr uint32_t kMicrosecondsPerMillisecond = 1000;

// The BIOS data area and its timer tick count.
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kBiosTickCount = 0x006C;
// The keyboard ring in the BIOS data area: the offsets of its head (the next
// key to read) and tail, and of its bounds (AT BIOS and later). A key is a
// word, scan code in the high byte; at most kKeyboardRingWords are looked at.
constexpr uint16_t kKeyboardHead = 0x001A;
constexpr uint16_t kKeyboardTail = 0x001C;
constexpr uint16_t kKeyboardRingStart = 0x0080;
constexpr uint16_t kKeyboardRingEnd = 0x0082;
constexpr uint16_t kKeyboardRingWords = 64;
// Milliseconds per timer tick, rounded up (the timer runs at 18.2 Hz).
constexpr uint16_t kMillisecondsPerTick = 55;

// FLAGS bits as the platform's interrupt call reports them.
constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;
