// The key decoder: a table of terminal sequences, Alt+letter by the keyboard
// layout, UTF-8 through the CP437 glyph table.
#include "platform/host/keys.h"

#include <string.h>

#include "platform/host/cp437.h"

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kCtrlAtScan = 0x03;

// A terminal input sequence and the PC keystroke it stands for: an ordinary
// character, or (character 0) an extended key with its scan code.
struct KeySequence {
    const char* bytes;
    uint8_t character;
    uint8_t scan;
};

// xterm, VT220, rxvt and Linux console forms of the keys a PC has.
constexpr KeySequence kSequences[] = {
    {"\n", 13, 0},          // line feed: Enter
    {"\x7f", 8, 0},         // DEL: Backspace
    {"\033OP", 0, 0x3B},    // F1
    {"\033OQ", 0, 0x3C},    // F2
    {"\033OR", 0, 0x3D},    // F3
    {"\033OS", 0, 0x3E},    // F4
    {"\033[11~", 0, 0x3B},  // F1
    {"\033[12~", 0, 0x3C},  // F2
    {"\033[13~", 0, 0x3D},  // F3
    {"\033[14~", 0, 0x3E},  // F4
    {"\033[[A", 0, 0x3B},   // F1, Linux console
    {"\033[[B", 0, 0x3C},   // F2, Linux console
    {"\033[[C", 0, 0x3D},   // F3, Linux console
    {"\033[[D", 0, 0x3E},   // F4, Linux console
    {"\033[[E", 0, 0x3F},   // F5, Linux console
    {"\033[15~", 0, 0x3F},  // F5
    {"\033[17~", 0, 0x40},  // F6
    {"\033[18~", 0, 0x41},  // F7
    {"\033[19~", 0, 0x42},  // F8
    {"\033[20~", 0, 0x43},  // F9
    {"\033[21~", 0, 0x44},  // F10
    {"\033[23~", 0, 0x85},  // F11
    {"\033[24~", 0, 0x86},  // F12
    {"\033[H", 0, 0x47},    // Home
    {"\033OH", 0, 0x47},    // Home
    {"\033[1~", 0, 0x47},   // Home
    {"\033[7~", 0, 0x47},   // Home
    {"\033[F", 0, 0x4F},    // End
    {"\033OF", 0, 0x4F},    // End
    {"\033[4~", 0, 0x4F},   // End
    {"\033[8~", 0, 0x4F},   // End
    {"\033[A", 0, 0x48},    // Up
    {"\033OA", 0, 0x48},    // Up
    {"\033[B", 0, 0x50},    // Down
    {"\033OB", 0, 0x50},    // Down
    {"\033[C", 0, 0x4D},    // Right
    {"\033OC", 0, 0x4D},    // Right
    {"\033[D", 0, 0x4B},    // Left
    {"\033OD", 0, 0x4B},    // Left
    {"\033[5~", 0, 0x49},   // PgUp
    {"\033[6~", 0, 0x51},   // PgDn
    {"\033[2~", 0, 0x52},   // Ins
    {"\033[3~", 0, 0x53},   // Del
};

// Alt+letter gives the scan code of the letter's key: the rows of the
// keyboard, each with the scan code of its first letter.
struct KeyRow {
    const char* letters;
    uint8_t firstScan;
};

constexpr KeyRow kLetterRows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};

// The scan code of a letter's key, or 0 for anything but a letter.
uint8_t LetterScan(uint8_t c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    for (const KeyRow& row : kLetterRows) {
        const char* at = c == 0 ? nullptr : strchr(row.letters, c);
        if (at != nullptr) return static_cast<uint8_t>(row.firstScan + (at - row.letters));
    }
    return 0;
}

void AppendExtended(std::vector<uint8_t>& keys, uint8_t scan) {
    keys.push_back(0);
    keys.push_back(scan);
}

// Length of the UTF-8 sequence that lead starts, 0 for a byte that starts none.
size_t Utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A byte of 0x80 or more: a UTF-8 character becomes its CP437 byte (dropped
// when the PC has no such glyph); a lone high byte whose low bits are a
// letter is the 8-bit meta form of Alt+letter; any other byte is itself.
size_t DecodeHigh(const uint8_t* bytes, size_t count, bool final, std::vector<uint8_t>& keys) {
    size_t length = Utf8Length(bytes[0]);
    size_t valid = 1;
    while (valid < length && valid < count && (bytes[valid] & 0xC0) == 0x80) ++valid;
    if (length > 0 && valid == count && valid < length && !final) return 0;
    if (length > 0 && valid == length) {
        char32_t code = bytes[0] & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) code = code << 6 | (bytes[i] & 0x3F);
        int byte = Host::Cp437FromUnicode(code);
        if (byte >= 0) keys.push_back(static_cast<uint8_t>(byte));
        return length;
    }
    uint8_t scan = LetterScan(bytes[0] & 0x7F);
    if (scan != 0) {
        AppendExtended(keys, scan);
    } else {
        keys.push_back(bytes[0]);
    }
    return 1;
}

// An escape sequence that is not in the table: ESC [ parameters and a final
// byte is dropped whole; ESC and a letter is Alt+letter; else a lone Escape.
size_t DecodeOtherEscape(const uint8_t* bytes, size_t count, bool final,
                         std::vector<uint8_t>& keys) {
    if (count >= 2 && bytes[1] == '[') {
        for (size_t i = 2; i < count; ++i) {
            if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) return i + 1;
        }
        if (!final) return 0;
    }
    uint8_t scan = count >= 2 ? LetterScan(bytes[1]) : 0;
    if (scan != 0) {
        AppendExtended(keys, scan);
        return 2;
    }
    keys.push_back(kEscape);
    return 1;
}

}  // namespace

namespace Host {

// The longest table sequence wins; a NUL byte is Ctrl+@, which the PC reports
// as an extended key.
size_t DecodeKey(const uint8_t* bytes, size_t count, bool final, std::vector<uint8_t>& keys) {
    if (count == 0) return 0;
    const KeySequence* match = nullptr;
    size_t matchLength = 0;
    bool longerPossible = false;
    for (const KeySequence& sequence : kSequences) {
        size_t length = strlen(sequence.bytes);
        size_t compared = length < count ? length : count;
        if (memcmp(sequence.bytes, bytes, compared) != 0) continue;
        if (length > count) {
            longerPossible = true;
        } else if (length > matchLength) {
            match = &sequence;
            matchLength = length;
        }
    }
    if (longerPossible && !final) return 0;
    if (match != nullptr) {
        if (match->character != 0) {
            keys.push_back(match->character);
        } else {
            AppendExtended(keys, match->scan);
        }
        return matchLength;
    }
    if (bytes[0] == kEscape) return DecodeOtherEscape(bytes, count, final, keys);
    if (bytes[0] >= 0x80) return DecodeHigh(bytes, count, final, keys);
    if (bytes[0] == 0) {
        AppendExtended(keys, kCtrlAtScan);
    } else {
        keys.push_back(bytes[0]);
    }
    return 1;
}

}  // namespace Host
