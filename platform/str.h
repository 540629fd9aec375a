// Length-prefixed byte strings with a per-field maximum.
//
// Every text in the door is one of these: a length byte and up to Max bytes,
// no terminator, no heap. Assigning a longer value keeps the leading bytes.
// StrRef is the read-only view that functions take, so one function serves
// strings of every maximum and string literals alike.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct StrRef {
    const char* text;
    uint8_t len;

    constexpr StrRef() : text(""), len(0) {}
    constexpr StrRef(const char* t, uint8_t n) : text(t), len(n) {}
    // A literal or other NUL-terminated text; longer than 255 keeps 255.
    constexpr StrRef(const char* t) : text(t), len(CLen(t)) {}

    constexpr uint8_t Byte(uint8_t i) const { return static_cast<uint8_t>(text[i]); }

  private:
    static constexpr uint8_t CLen(const char* t) {
        size_t n = __builtin_strlen(t);
        return n > 255 ? 255 : static_cast<uint8_t>(n);
    }
};

bool StrEqual(StrRef a, StrRef b);
// Equal but for the letter case of a to z (no other byte has a case here).
bool StrEqualAnyCase(StrRef a, StrRef b);

template <uint8_t Max>
struct Str {
    uint8_t len = 0;
    char text[Max];

    Str() = default;
    Str(StrRef r) { Assign(r); }
    Str& operator=(StrRef r) {
        Assign(r);
        return *this;
    }

    static constexpr uint8_t Capacity() { return Max; }
    operator StrRef() const { return StrRef(text, len); }
    uint8_t Byte(uint8_t i) const { return static_cast<uint8_t>(text[i]); }
    bool Empty() const { return len == 0; }
    void Clear() { len = 0; }

    void Assign(StrRef r) {
        len = 0;
        Append(r);
    }
    // Appends what fits; the rest is dropped.
    void Append(StrRef r) {
        const uint8_t n = r.len < Max - len ? r.len : static_cast<uint8_t>(Max - len);
        char* to = text + len;
        for (uint8_t i = 0; i < n; ++i) to[i] = r.text[i];
        len = static_cast<uint8_t>(len + n);
    }
    void Append(char c) {
        if (len < Max) text[len++] = c;
    }
    // Keeps the first n bytes.
    void Truncate(uint8_t n) {
        if (n < len) len = n;
    }
};

using String = Str<255>;

// A byte that is a decimal digit 0 to 9.
constexpr bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// a to z as A to Z; every other byte as it is.
constexpr uint8_t UpperOf(uint8_t c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// Byte tests on a machine word of bytes at once, for the scans of long
// texts. A byte below limit borrows into its top bit when limit is taken
// from each byte, and a byte with that bit set of its own is left out; the
// borrow of a byte below limit may mark the bytes above it too, which does
// not change the answer.
using ByteWord = unsigned long;
constexpr ByteWord kEachByte = ~ByteWord(0) / 0xFF;

// The top bit of each byte of word that is below limit (at most 0x80), and
// of some bytes after the first such one: the borrow runs on from it, never
// to a byte before it.
constexpr ByteWord BytesBelow(ByteWord word, uint8_t limit) {
    return (word - kEachByte * limit) & ~word & kEachByte * 0x80;
}

// Where in the word, as read from memory on the PC (low byte first), the
// first byte that BytesBelow marked lies; the mask is not 0.
inline uint8_t FirstMarkedByte(ByteWord marks) {
    return static_cast<uint8_t>(__builtin_ctzl(marks) / 8);
}

// The position of the first c in text, or its length when there is none.
uint8_t StrFind(StrRef text, char c);

// A copy of text with a to z upper-cased.
String UpperCase(StrRef text);

// Decimal text of a signed 32-bit value, no blanks.
Str<11> DecimalText(int32_t value);

// Converts the whole of s as an integer: leading blanks passed over, then an
// optional sign and decimal digits, or "$" and hexadecimal digits, up to the
// end. False when it does not convert so or does not fit in 32 bits signed.
bool ConvertNumber(StrRef s, int32_t& value);

// Clamps a 32-bit value into the 16-bit signed range.
int16_t Saturate16(int32_t value);
