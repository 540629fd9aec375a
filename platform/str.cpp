#include "platform/str.h"

bool StrEqual(StrRef a, StrRef b) {
    if (a.len != b.len) return false;
    for (uint8_t i = 0; i < a.len; ++i) {
        if (a.text[i] != b.text[i]) return false;
    }
    return true;
}

bool StrEqualAnyCase(StrRef a, StrRef b) {
    if (a.len != b.len) return false;
    for (uint8_t i = 0; i < a.len; ++i) {
        if (UpperOf(a.Byte(i)) != UpperOf(b.Byte(i))) return false;
    }
    return true;
}

// A word of bytes at a time while none of them is c.
uint8_t StrFind(StrRef text, char c) {
    // Repeats c in every byte, so that the XOR below turns a byte equal to c into 0, the one value
    // below the limit 1.
    const ByteWord each = kEachByte * static_cast<uint8_t>(c);
    const char* const end = text.text + text.len;
    const char* at = text.text;
    while (end - at >= static_cast<int>(sizeof(ByteWord))) {
        ByteWord word;
        __builtin_memcpy(&word, at, sizeof word);
        const ByteWord marks = BytesBelow(word ^ each, 1);
        if (marks != 0) return static_cast<uint8_t>(at - text.text + FirstMarkedByte(marks));
        at += sizeof word;
    }
    while (at < end && *at != c) ++at;
    return static_cast<uint8_t>(at - text.text);
}

String UpperCase(StrRef text) {
    String upper = text;
    for (uint8_t i = 0; i < upper.len; ++i)
        upper.text[i] = static_cast<char>(UpperOf(upper.Byte(i)));
    return upper;
}

Str<11> DecimalText(int32_t value) {
    // The largest magnitude, 2147483648, has ten digits; the sign makes the eleventh character of
    // the result.
    char digits[10];
    uint8_t count = 0;
    // Work on the magnitude as unsigned so that the most negative value works.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : value;
    // Runs at least once, so 0 gives "0"; digits come out lowest first and are appended backwards.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    Str<11> text;
    if (value < 0) text.Append('-');
    while (count > 0) text.Append(digits[--count]);
    return text;
}

static int HexDigit(uint8_t c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// On failure value is left at 0, as it is written only once the whole text has converted.
bool ConvertNumber(StrRef s, int32_t& value) {
    value = 0;
    uint8_t i = 0;
    while (i < s.len && s.text[i] == ' ') ++i;
    bool negative = false;
    if (i < s.len && (s.text[i] == '+' || s.text[i] == '-')) negative = s.text[i++] == '-';
    if (i == s.len) return false;

    uint32_t magnitude = 0;
    if (s.text[i] == '$') {
        // Hexadecimal gives the 32-bit pattern, so $FFFFFFFF is -1.
        if (++i == s.len) return false;
        for (; i < s.len; ++i) {
            int digit = HexDigit(s.Byte(i));
            // A magnitude above 0x0FFFFFFF would lose its top bits in the shift, so a ninth
            // significant digit fails while leading zeros pass.
            if (digit < 0 || magnitude > 0x0FFFFFFFu) return false;
            magnitude = magnitude << 4 | static_cast<uint32_t>(digit);
        }
        value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
        return true;
    }
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    for (; i < s.len; ++i) {
        uint8_t c = s.Byte(i);
        if (!IsDigit(c)) return false;
        uint32_t digit = c - '0';
        // Tests before multiplying, so nothing wraps: for a last digit 8 after 214748364, the
        // positive limit gives 214748363 and fails, the negative one 214748364 and passes.
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

int16_t Saturate16(int32_t value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return static_cast<int16_t>(value);
}
