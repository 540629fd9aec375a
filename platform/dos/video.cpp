// The video mode, the hardware cursor through the video BIOS and text-mode
// video memory through segment-override string moves.
//
// The moves use 32-bit address forms (ESI, EDI, ECX), as the rest of the
// compiled code does; the offsets are zero-extended and stay below 64 KB.
// ES is our segment everywhere else, so a move that needs it elsewhere puts
// it back; FS is free for any segment.
#include "platform/dos/machine.h"

namespace {
uint8_t modeAtStart;
}  // namespace

void VideoStartUp() {
    IntRegs r = DosRegs(VideoFunction::kGetMode);
    PlatformInt(BiosVector::kVideo, &r);
    modeAtStart = LowByte(r.ax) & kVideoModeMask;
}

uint8_t VideoModeAtStart() {
    return modeAtStart;
}

void SetCursorPos(uint8_t column, uint8_t row) {
    IntRegs r = DosRegs(VideoFunction::kSetCursorPos);
    r.bx = static_cast<uint16_t>(kDisplayPage << 8);
    r.dx = static_cast<uint16_t>(row << 8 | column);
    PlatformInt(BiosVector::kVideo, &r);
}

void GetCursorPos(uint8_t& column, uint8_t& row) {
    IntRegs r = DosRegs(VideoFunction::kGetCursor);
    r.bx = static_cast<uint16_t>(kDisplayPage << 8);
    PlatformInt(BiosVector::kVideo, &r);
    column = LowByte(r.dx);
    row = HighByte(r.dx);
}

uint16_t GetCursorShape() {
    IntRegs r = DosRegs(VideoFunction::kGetCursor);
    r.bx = static_cast<uint16_t>(kDisplayPage << 8);
    PlatformInt(BiosVector::kVideo, &r);
    return r.cx;
}

void SetCursorShape(uint16_t shape) {
    IntRegs r = DosRegs(VideoFunction::kSetCursorShape);
    r.cx = shape;
    PlatformInt(BiosVector::kVideo, &r);
}

uint16_t VideoPeek(uint16_t segment, uint16_t offset) {
    return FarPeekWord(segment, offset);
}

void VideoPoke(uint16_t segment, uint16_t offset, uint16_t cell) {
    asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)"
                 :
                 : "r"(segment), "r"(cell), "r"(static_cast<uint32_t>(offset))
                 : "memory");
}

void VideoFill(uint16_t segment, uint16_t offset, uint16_t cell, uint16_t cells) {
    uint32_t di = offset;
    uint32_t cx = cells;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep stosw %%ax, %%es:(%%edi)\n\t"
        "popw %%es"
        : "+D"(di), "+c"(cx)
        : "a"(cell), "r"(segment)
        : "memory");
}

// Overlapping ranges are moved from the end when the target lies above the
// source, with the direction flag set for that one move.
void VideoMove(uint16_t segment, uint16_t to, uint16_t from, uint16_t cells) {
    if (cells == 0 || to == from) return;
    uint32_t si = from;
    uint32_t di = to;
    uint32_t cx = cells;
    if (to > from) {
        uint32_t last = (cx - 1) * sizeof(uint16_t);
        si += last;
        di += last;
        asm volatile(
            "pushw %%es\n\t"
            "movw %w3, %%es\n\t"
            "movw %w3, %%fs\n\t"
            "std\n\t"
            "rep movsw %%fs:(%%esi), %%es:(%%edi)\n\t"
            "cld\n\t"
            "popw %%es"
            : "+S"(si), "+D"(di), "+c"(cx)
            : "r"(segment)
            : "memory");
    } else {
        asm volatile(
            "pushw %%es\n\t"
            "movw %w3, %%es\n\t"
            "movw %w3, %%fs\n\t"
            "rep movsw %%fs:(%%esi), %%es:(%%edi)\n\t"
            "popw %%es"
            : "+S"(si), "+D"(di), "+c"(cx)
            : "r"(segment)
            : "memory");
    }
}

void VideoRead(uint16_t segment, uint16_t offset, void* buffer, uint16_t bytes) {
    uint32_t si = offset;
    uint32_t di = NearOffset(buffer);
    uint32_t cx = bytes;
    asm volatile(
        "movw %w3, %%fs\n\t"
        "rep movsb %%fs:(%%esi), %%es:(%%edi)"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(segment)
        : "memory");
}

void VideoWrite(uint16_t segment, uint16_t offset, const void* buffer, uint16_t bytes) {
    uint32_t si = NearOffset(buffer);
    uint32_t di = offset;
    uint32_t cx = bytes;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep movsb (%%esi), %%es:(%%edi)"
        "\n\tpopw %%es"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(segment)
        : "memory");
}

// The bytes that show are counted first; then each glyph is loaded into AL
// beside the attribute in AH and stored as a cell at once.
uint16_t VideoWriteShown(uint16_t segment, uint16_t offset, uint8_t attr, const char* text,
                         uint16_t count, uint32_t controls) {
    uint16_t shown = 0;
    while (shown < count && ShowsAsGlyph(static_cast<uint8_t>(text[shown]), controls)) ++shown;
    if (shown == 0) return 0;
    count = shown;
    uint32_t si = NearOffset(text);
    uint32_t di = offset;
    uint32_t cx = count;
    uint16_t ax = static_cast<uint16_t>(attr << 8);
    asm volatile(
        "pushw %%es\n\t"
        "movw %w4, %%es\n"
        "1:\tlodsb (%%esi), %%al\n\t"
        "stosw %%ax, %%es:(%%edi)\n\t"
        "loopl 1b\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(cx), "+a"(ax)
        : "r"(segment)
        : "memory");
    return shown;
}

void VideoPutGlyphs(uint16_t segment, uint16_t offset, uint8_t attr, const char* glyphs,
                    uint8_t count) {
    VideoWriteShown(segment, offset, attr, glyphs, count, 0);
}

// The linker script lays the two screens over the code that only start-up
// runs (com.ld).
extern "C" uint8_t __screen_save_area[];

uint8_t* SavedScreenArea(uint8_t which) {
    return __screen_save_area + which * kSavedScreenBytes;
}

// The program has no room to spare for a memo of control sequences
// (kSequenceMemoSlots is 0).
void* SequenceMemoArea() {
    return nullptr;
}
