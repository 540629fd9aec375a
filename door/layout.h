// The local screen as the door lays it out: rows 1 to 23 are its output
// window, rows 24 and 25 the sysop's status line.
#pragma once

#include <stdint.h>

constexpr uint8_t kWindowBottom = 23;
constexpr uint8_t kStatusTop = 24;
constexpr uint8_t kStatusBottom = 25;
