/*
 * Gives the drop-file readers their shared steps: open, take or skip lines, close. Opening builds
 * the full name from DropFilePath and ends the program if that fails. The line helpers mark bad
 * input on the TextFile with TextFault and return, so a reader runs on to CloseTextDropFile, where
 * an error from TextClose ends the program.
 */
#include "dropfiles/frame.h"

#include "door/fatal.h"
#include "door/state.h"
#include "platform/services.h"

namespace {

constexpr uint8_t kPortDigitIndex = 3;

[[noreturn]] void Report(const char* head, const DropFile& file, const char* tail) {
    String text(head);
    // Capitals are for the message only; the file is opened under the path as configured.
    text.Append(UpperCase(Door.DropFilePath));
    text.Append(file.name);
    text.Append(tail);
    DoorFatal(text);
}

}  // namespace

bool FileExists(StrRef name) {
    if (name.len == 0) return false;
    int16_t handle;
    // The test is an open for reading, so a file that cannot be opened counts as absent too.
    if (FileOpen(name, FileMode::kRead, handle) != DosError::kNone) return false;
    FileClose(handle);
    return true;
}

String DropFileFullName(const DropFile& file) {
    String name = Door.DropFilePath;
    name.Append(file.name);
    return name;
}

void ReportNotFound(const DropFile& file) {
    Report("\xfe ERROR: ", file, " not found!");
}
void ReportOpening(const DropFile& file) {
    Report("\xfe ERROR opening file:  ", file, "!");
}
void ReportReading(const DropFile& file) {
    Report(file.readingHead, file, file.readingTail);
}

void OpenTextDropFile(TextFile& text, const DropFile& file) {
    String name = DropFileFullName(file);
    if (!FileExists(name)) ReportNotFound(file);
    if (TextOpen(text, name) != DosError::kNone) ReportOpening(file);
}

void CloseTextDropFile(TextFile& text, const DropFile& file) {
    if (TextClose(text) != DosError::kNone) ReportReading(file);
}

void SkipLines(TextFile& text, uint8_t count) {
    while (count-- > 0) TextSkipLine(text);
}

int16_t ReadNumber16(TextFile& text) {
    return Saturate16(TextReadNumber(text));
}

int32_t ReadNumberLine(TextFile& text, int32_t missing) {
    String line;
    TextReadLine(text, line);
    TrimBlanks(line);
    // A blank line is no fault and gives the caller's default; text that is not a number gives 0
    // and marks the file.
    if (line.Empty()) return missing;
    int32_t value = 0;
    if (!ConvertNumber(line, value)) {
        TextFault(text, kTextBadNumber);
        return 0;
    }
    return value;
}

void ReadNameLine(TextFile& text, String& name) {
    TextReadLine(text, name);
    // A name must be followed by a line end, so a file that stops within the name is marked as
    // faulty.
    if (!text.lineEnded) TextFault(text, DosError::kReadFault);
}

bool ReadFlag(TextFile& text, StrRef literal) {
    String line;
    TextReadLine(text, line);
    // The whole line is compared untrimmed: GR with a blank after it is false.
    return StrEqual(line, literal);
}

// The kept bytes are copied forward onto the front of the same string, which
// is safe because the source never lies before the destination.
void TrimBlanks(String& text) {
    uint8_t start = 0;
    while (start < text.len && text.text[start] == ' ') ++start;
    uint8_t end = text.len;
    while (end > start && text.text[end - 1] == ' ') --end;
    // Two blanks, AB and one blank give start 2 and end 4, so two characters are kept. With blanks
    // alone, start and end meet and the result is empty.
    text = StrRef(text.text + start, end - start);
}

int16_t ReadPortFromText(TextFile& text) {
    String line;
    TextReadLine(text, line);
    if (line.len <= kPortDigitIndex) return 0;
    uint8_t digit = line.Byte(kPortDigitIndex);
    // Only the fourth character counts: COM2: gives 2, while LOCAL has an A there and gives 0, as
    // does a line of three characters or fewer.
    return IsDigit(digit) ? digit - '0' : 0;
}
