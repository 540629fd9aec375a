// The control characters the door acts on, by name.
#pragma once

#include <stdint.h>

namespace Ascii {
constexpr uint8_t kNul = 0x00;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kDelete = 0x7F;
}  // namespace Ascii
