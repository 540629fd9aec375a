// Internal interface of the emulated video adapter: the memory behind the
// colour and monochrome text segments and the video mode, for the console
// renderer, the exit screen print, the video dump and the test interface.
#pragma once

#include <stdint.h>

namespace Host {

constexpr int kVideoBytes = 4000;
constexpr int kVideoColumns = 80;
constexpr int kVideoRows = 25;

// The 4000 bytes behind segment 0xB800 or 0xB000; null for any other segment.
const uint8_t* VideoBytes(uint16_t segment);
// The segment on screen: 0xB000 in mode 7, else 0xB800.
uint16_t ActiveVideoSegment();
bool MonoMode();
void SetVideoMode(uint8_t mode);
// Blank cells (0x0720) in both segments, cursor home, shape 0x0607, mode 3.
void ResetVideo();

}  // namespace Host
