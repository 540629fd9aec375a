#include "screen/direct_video.h"

#include "platform/services.h"

namespace {

// Video memory has the layout of an image of the whole screen.
uint16_t CellOffset(uint16_t column, uint16_t row) {
    return (row - 1) * kImageRowBytes + (column - 1) * kCellBytes;
}

}  // namespace

// One video read per row; the buffer continues right behind each row.
void SaveScreenRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t* buffer) {
    const uint16_t rowBytes = (x2 - x1 + 1) * kCellBytes;
    for (uint16_t row = y1; row <= y2; ++row, buffer += rowBytes) {
        VideoRead(TextSegment(), CellOffset(x1, row), buffer, rowBytes);
    }
}

void RestoreScreenRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, const uint8_t* buffer) {
    const uint16_t rowBytes = (x2 - x1 + 1) * kCellBytes;
    for (uint16_t row = y1; row <= y2; ++row, buffer += rowBytes) {
        VideoWrite(TextSegment(), CellOffset(x1, row), buffer, rowBytes);
    }
}
