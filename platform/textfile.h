// Text files read by the door's line and number rules.
//
// A carriage return ends a line and one line feed right after it belongs to
// the line end; a line feed that follows no carriage return ends a line too,
// so files written with Unix line ends read the same. A Ctrl-Z
// ends the file. A line longer than its string is cut and the rest skipped.
// Numbers skip control bytes and blanks (line ends included) before them and
// end at the next byte of code 32 or less; the end of the file gives 0
// without a fault. After a fault every further read gives empty text or 0,
// and the fault sticks until the file is closed.
#pragma once

#include <stdint.h>

#include "platform/str.h"

// The fault of a number that does not convert.
constexpr uint16_t kTextBadNumber = 106;

// The bytes the reader holds of a file at a time: a DOS sector's worth, few
// enough for the DOS program's stack, with room for a line of the longest
// string to lie in it whole.
constexpr uint16_t kTextBufferBytes = 512;

struct TextFile {
    int16_t handle;
    bool open;
    bool ended;        // Ctrl-Z or the physical end was reached
    uint16_t fault;    // first error number, 0 while all is well
    bool lineEnded;    // the last line read ended in a line end, not at the end
    uint16_t pos;      // next unread byte in buffer
    uint16_t fill;     // bytes in buffer
    uint16_t scanned;  // where the scan of the line in view stopped
    char buffer[kTextBufferBytes];
};

// The current line as it lies in the file's buffer: its first bytes up to
// the maximum asked for, and where the first mark byte is among them (the
// line's length when none is).
struct TextLine {
    StrRef text;
    uint8_t markAt;
};

// Opens for reading; returns the error number (2 when it does not exist).
uint16_t TextOpen(TextFile& file, StrRef name);
// Closes the file; returns the first fault of its reads, or of the close.
uint16_t TextClose(TextFile& file);

// Reads the rest of the current line into line (cut at its maximum) and
// passes the line end.
template <uint8_t Max>
void TextReadLine(TextFile& file, Str<Max>& line) {
    line.len = TextReadLineInto(file, line.text, Max);
}
uint8_t TextReadLineInto(TextFile& file, char* text, uint8_t max);
// The current line seen where it lies, without copying it: its first max
// bytes are brought together in the buffer, and the same pass finds its
// line end and the first mark. The line stays unread until TextPassLine,
// and the view holds until then.
TextLine TextPeekLine(TextFile& file, uint8_t max, char mark);
// As TextPeekLine, for a reader that looks only at lines whose first mark
// (their length when they have none) lies from lowest to highest: others
// may be passed on the way, as TextPassLine passes them, but never the
// file's last line; passed counts them.
TextLine TextPeekLineMarkedIn(TextFile& file, uint8_t max, char mark, uint8_t lowest,
                              uint8_t highest, uint16_t& passed);
// Passes the line in view: the rest of a longer one and its line end.
void TextPassLine(TextFile& file);
// Passes everything up to and including the next line end.
void TextSkipLine(TextFile& file);
// Reads a number; a run that is not a number is a fault and gives 0. The rest
// of the line on which the number ended is skipped.
int32_t TextReadNumber(TextFile& file);
// True at a Ctrl-Z or the physical end of the file.
bool TextEof(TextFile& file);
// A fault the reader found in what it read (a field it cannot use): the
// file is at fault from now on, unless it is already; set it only so.
void TextFault(TextFile& file, uint16_t error);
