// What every drop-file reader shares: where the file is, the existence test,
// the fault reports, and the value forms of the text formats.
#pragma once

#include <stdint.h>

#include "platform/str.h"
#include "platform/textfile.h"

// A drop file's name and the two ends of its reading report, which differ
// from format to format.
struct DropFile {
    const char* name;
    const char* readingHead;
    const char* readingTail;
};

// The reading report's head of every format but DOOR.SYS.
constexpr const char* kReadingFromFile = "\xfe ERROR reading from file: ";

// True when the file opens for reading (and the name is not empty); the file
// is closed again at once. A drop file is only read, so a read-only one on a
// write-protected node counts as there.
bool FileExists(StrRef name);

// DropFilePath followed by the file's name.
String DropFileFullName(const DropFile& file);

[[noreturn]] void ReportNotFound(const DropFile& file);
[[noreturn]] void ReportOpening(const DropFile& file);
[[noreturn]] void ReportReading(const DropFile& file);

// The existence test and the open of a text drop file, with their reports.
void OpenTextDropFile(TextFile& text, const DropFile& file);
// Closes it; any fault of its reads or of the close gives the reading report.
void CloseTextDropFile(TextFile& text, const DropFile& file);

void SkipLines(TextFile& text, uint8_t count);
// A number for a 16-bit field, saturated to its range.
int16_t ReadNumber16(TextFile& text);
// A whole line as a number, blanks around it allowed: an empty line gives
// missing; text that is not a number is a read fault and gives 0.
int32_t ReadNumberLine(TextFile& text, int32_t missing);
// A line of the caller's name. A name that the end of the file cuts off
// (the file ends before it, or inside it, as a full disk or a crash leaves
// it) is a read fault: a part of a name would let a listed caller pass.
void ReadNameLine(TextFile& text, String& name);
// A text line compared with a fixed literal, exactly.
bool ReadFlag(TextFile& text, StrRef literal);
// Removes blanks (code 32 only) from the front of text, then from its back.
void TrimBlanks(String& text);

// A text line whose fourth character is the port digit (COM1: gives 1); a
// shorter line or a non-digit gives 0.
int16_t ReadPortFromText(TextFile& text);
