// The run-time's text rules: line ends, Ctrl-Z, cut lines, numbers with their
// forms and faults, and the string helpers under them.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "platform/str.h"
#include "platform/textfile.h"

namespace {

struct ConvertCase {
    const char* text;
    bool ok;
    // Compared only when ok is true; the 0 in the failing rows is a filler.
    int32_t value;
};

TEST(ConvertNumber, AcceptsWholeNumbersOnly) {
    // Blanks may lead but not trail, and a sign may stand before the $ of a hex number. Hex takes
    // any 32-bit pattern, so $FFFFFFFF is -1, while decimal must fit the signed range: 2147483648
    // fails though -2147483648 passes.
    const ConvertCase cases[] = {
        {"0", true, 0},
        {"19200", true, 19200},
        {"  42", true, 42},
        {"+7", true, 7},
        {"-15", true, -15},
        {"$1F", true, 31},
        {"$ff", true, 255},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"12 ", false, 0},
        {"1 2", false, 0},
        {"9600,N,8,1", false, 0},
        {"/L", false, 0},
        {"fast", false, 0},
        {"0x10", false, 0},
    };
    for (const ConvertCase& c : cases) {
        // No row expects 99, so a conversion that reports success without storing a value is
        // caught.
        int32_t value = 99;
        EXPECT_EQ(ConvertNumber(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(Strings, AssignmentKeepsTheLeadingCharacters) {
    // Str<5> holds five characters. Text that does not fit is dropped without an error, so
    // appending to a full string changes nothing, and appending "cdefg" to "ab" takes only "cde".
    Str<5> s = StrRef("abcdefgh");
    EXPECT_EQ(ToStd(s), "abcde");
    s.Append("xyz");
    EXPECT_EQ(ToStd(s), "abcde");
    Str<5> t = StrRef("ab");
    t.Append("cdefg");
    EXPECT_EQ(ToStd(t), "abcde");
}

TEST(Strings, DecimalTextAndSaturation) {
    EXPECT_EQ(ToStd(DecimalText(0)), "0");
    EXPECT_EQ(ToStd(DecimalText(-5)), "-5");
    EXPECT_EQ(ToStd(DecimalText(INT32_MIN)), "-2147483648");
    // Values outside 16 bits stop at the nearest limit instead of wrapping: 99999 would otherwise
    // come out as -31073.
    EXPECT_EQ(Saturate16(99999), 32767);
    EXPECT_EQ(Saturate16(-99999), -32768);
    EXPECT_EQ(Saturate16(-12), -12);
}

// Runs a little script of reads over a file: L line, N number, S skip line,
// E end-of-file test. The results are joined with "|".
std::string Script(const std::string& bytes, const std::string& ops, uint16_t* fault = nullptr) {
    TempDir dir;
    dir.Write("T.TXT", bytes);
    TextFile file;
    EXPECT_EQ(TextOpen(file, "T.TXT"), 0);
    std::string out;
    for (char op : ops) {
        if (op == 'L') {
            // Ten characters is what makes the long-line cases cut: "0123456789ABCDEF" comes back
            // as "0123456789", and the next read starts on the following line.
            Str<10> line;
            TextReadLine(file, line);
            out += ToStd(line);
        } else if (op == 'N') {
            out += std::to_string(TextReadNumber(file));
        } else if (op == 'S') {
            TextSkipLine(file);
            out += "-";
        } else if (op == 'E') {
            out += TextEof(file) ? "eof" : "more";
        }
        // The bar follows every operation, so an empty line still shows, as two bars in a row.
        out += "|";
    }
    // A failed number read only returns 0 in the script's output, the same as a real 0 or the end
    // of the file. The fault code from the close is what tells them apart.
    uint16_t closed = TextClose(file);
    if (fault != nullptr) *fault = closed;
    return out;
}

struct ScriptCase {
    const char* name;
    std::string bytes;
    const char* ops;
    const char* expected;
    // Whether the close must report a fault; the code itself is not compared.
    bool fault;
};

const ScriptCase kScriptCases[] = {
    {"CR LF and bare CR end lines", "ab\r\ncd\ref\r\n", "LLLE", "ab|cd|ef|eof|", false},
    {"a lone LF ends a line too", "ab\ncd\r\nx", "LLL", "ab|cd|x|", false},
    {"only one LF belongs to a CR's line end", "ab\r\n\ncd", "LLL", "ab||cd|", false},
    {"LF line ends throughout", "ab\ncd\nef\n", "LLLE", "ab|cd|ef|eof|", false},
    {"LF then CR is two line ends", "ab\n\rcd", "LLL", "ab||cd|", false},
    {"an empty LF line is a line", "ab\n\ncd\n", "LLL", "ab||cd|", false},
    {"a skip stops at a lone LF", "skip me\nab\n", "SL", "-|ab|", false},
    {"a long LF line is cut and its rest skipped", "0123456789ABCDEF\nnext\n", "LL",
     "0123456789|next|", false},
    {"a number ends its LF line", "100 (Sysop)\n7\n", "NN", "100|7|", false},
    {"an empty LF line takes the number from the next", "\n19200\nx", "NL", "19200|x|", false},
    {"Ctrl-Z ends an LF file",
     "ab\n\x1a"
     "cd\n",
     "LLE", "ab||eof|", false},
    {"Ctrl-Z ends the file",
     "ab\r\n\x1a"
     "cd\r\n",
     "LLE", "ab||eof|", false},
    {"a last line without a line end", "ab\r\ncd", "LLE", "ab|cd|eof|", false},
    {"other control bytes are text of the line", "a\tb\x01 c\r\nd", "LL", "a\tb\x01 c|d|", false},
    {"a control byte far into a long line", "0123456789ab\tcdefghijk\r\nx", "LL", "0123456789|x|",
     false},
    {"Ctrl-Z in the middle of a line ends it and the file",
     "abcdefghi\x1a"
     "jk\r\n",
     "LLE", "abcdefghi||eof|", false},
    {"a long line is cut and its rest skipped", "0123456789ABCDEF\r\nnext", "LL",
     "0123456789|next|", false},
    {"past the end gives empty and 0", "", "LNSE", "|0|-|eof|", false},
    {"a number skips blanks and line ends", "  \r\n\t 42 rest\r\nnext", "NL", "42|next|", false},
    {"a number ends the line it is on", "100 (Sysop)\r\n7\r\n", "NN", "100|7|", false},
    {"the number forms", "-3\r\n$1f\r\n+8\r\n", "NNN", "-3|31|8|", false},
    {"an empty line takes the number from the next", "\r\n19200\r\nx", "NL", "19200|x|", false},
    {"text in place of a number faults and sticks", "GR\r\n5\r\nabc\r\n", "NNLE", "0|0||eof|",
     true},
    {"a comma after the digits is no number", "9600,N,8,1\r\n", "N", "0|", true},
    {"end before any number is no fault", " \r\n \r\n", "N", "0|", false},
    {"Ctrl-Z stops the search for a number",
     "\r\n\x1a"
     "5",
     "N", "0|", false},
};

TEST(TextFile, LinesNumbersAndFaults) {
    for (const ScriptCase& c : kScriptCases) {
        uint16_t fault = 0;
        EXPECT_EQ(Script(c.bytes, c.ops, &fault), c.expected) << c.name;
        EXPECT_EQ(fault != 0, c.fault) << c.name;
    }
}

// The same rows with every split of their bytes between the reader's
// first buffer and the next: a line of filler before them is skipped first
// and ends where each of their bytes in turn is the first one read anew.
TEST(TextFile, LinesNumbersAndFaultsAcrossTheBufferBoundary) {
    for (const ScriptCase& c : kScriptCases) {
        for (size_t filler = kTextBufferBytes - 48; filler <= kTextBufferBytes; ++filler) {
            uint16_t fault = 0;
            const std::string bytes = std::string(filler - 2, '-') + "\r\n" + c.bytes;
            EXPECT_EQ(Script(bytes, (std::string("S") + c.ops).c_str(), &fault),
                      std::string("-|") + c.expected)
                << c.name << ", split after " << kTextBufferBytes - filler;
            EXPECT_EQ(fault != 0, c.fault)
                << c.name << ", split after " << kTextBufferBytes - filler;
        }
    }
}

TEST(TextFile, ReadsAcrossTheBufferBoundary) {
    std::string line(kTextBufferBytes + 172, 'x');
    EXPECT_EQ(Script(line + "\r\n" + std::string(126, 'y') + "\r\n12\r\n", "LLN"),
              "xxxxxxxxxx|yyyyyyyyyy|12|");
    // The CR of a line end as the buffer's last byte, its LF the next one's
    // first; then LF line ends on the same boundary.
    const std::string first(kTextBufferBytes - 1, 'a');
    EXPECT_EQ(Script(first + "\r\nb\r\n", "LLE"), "aaaaaaaaaa|b|eof|");
    EXPECT_EQ(Script(first + "\n\nb\n", "LLLE"), "aaaaaaaaaa||b|eof|");
}

TEST(TextFile, OpeningAMissingFileReportsNotFound) {
    TempDir dir;
    TextFile file;
    // The open reports failure through its return value, 2 being the DOS code for file not found;
    // 0 means the file is open.
    EXPECT_EQ(TextOpen(file, "NONE.TXT"), 2);
}

}  // namespace
