#include "lock/list_check.h"

#include "lock/lock_check.h"
#include "lock/lock_list.h"
#include "platform/ascii.h"
#include "platform/services.h"
#include "platform/textfile.h"

namespace {

// One check: where its lines go and how many warnings it gave.
struct Check {
    CheckOutput out;
    StrRef listName;
    uint16_t warnings;
};

String LinePrefix(uint16_t lineNumber) {
    String text("line ");
    text.Append(DecimalText(lineNumber));
    text.Append(": ");
    return text;
}

void AppendQuoted(String& text, StrRef value) {
    text.Append('"');
    text.Append(value);
    text.Append('"');
}

void Warn(Check& check, uint16_t lineNumber, StrRef what) {
    String text = LinePrefix(lineNumber);
    text.Append("warning: ");
    text.Append(what);
    check.out(text);
    ++check.warnings;
}

bool AllBlanks(StrRef text) {
    for (uint8_t i = 0; i < text.len; ++i) {
        if (text.text[i] != ' ') return false;
    }
    return true;
}

// The names seen so far, by a hash of their letters in capitals: a name
// whose hash no earlier entry had compares equal to none of them, whatever
// the door's comparison makes of letter case, so that only the few others
// are looked up again in the list (a long list is then not read once for
// each of its entries).
constexpr uint32_t kHashBits = 0x10000;
uint8_t seenHashes[kHashBits / 8];

uint16_t NameHash(StrRef name) {
    uint16_t hash = 0x811C;
    for (uint8_t i = 0; i < name.len; ++i) {
        hash = static_cast<uint16_t>((hash ^ UpperOf(name.Byte(i))) * 0x0193);
    }
    return hash;
}

// True when an earlier name had this hash; notes the hash.
bool SeenBefore(StrRef name) {
    const uint16_t hash = NameHash(name);
    uint8_t& byte = seenHashes[hash >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (hash & 7));
    const bool seen = (byte & bit) != 0;
    byte = static_cast<uint8_t>(byte | bit);
    return seen;
}

// The first line of the list whose entry locks the caller of this name, as
// the door finds it; 0 when none does or the list cannot be read.
uint16_t FirstLineLocking(StrRef listName, StrRef caller) {
    TextFile list;
    if (TextOpen(list, listName) != DosError::kNone) return 0;
    LockReason reason;
    uint16_t lineNumber = 0;
    const bool found = FindEntry(caller, list, reason, lineNumber);
    return TextClose(list) == DosError::kNone && found ? lineNumber : 0;
}

// The warnings of one entry about its name alone; an entry that an earlier
// one already locks is found by the door's own search for the caller of
// this name, which stops at the first entry that locks him.
void CheckEntry(Check& check, uint16_t lineNumber, StrRef name, bool cut) {
    if (name.len == 0) {
        Warn(check, lineNumber, "the name is empty: the entry locks only a caller without a name");
    } else if (AllBlanks(name)) {
        Warn(check, lineNumber,
             "the line is blanks: the entry locks only a caller whose name is as many blanks");
    } else if (cut) {
        String text("the name is longer than 30 characters: the door compares its first 30, ");
        AppendQuoted(text, name);
        text.Append(", and locks every caller whose name begins with them");
        Warn(check, lineNumber, text);
    } else if (name.text[name.len - 1] == ' ') {
        Warn(check, lineNumber,
             "the name ends in a blank: the entry locks only a caller whose name ends in the "
             "same blanks");
    }
    const uint16_t first = SeenBefore(name) ? FirstLineLocking(check.listName, name) : 0;
    if (first != 0 && first < lineNumber) {
        String text("the entry compares equal to line ");
        text.Append(DecimalText(first));
        text.Append(", which comes first and wins");
        Warn(check, lineNumber, text);
    }
    if (IsExempt(name)) {
        String text = LinePrefix(lineNumber);
        text.Append("note: the exempt name, which the door never locks");
        check.out(text);
    }
}

// Lists each entry as the door compares it; false when the list cannot be
// read to its end.
bool ListEntries(Check& check, TextFile& list) {
    for (uint16_t lineNumber = 1;; ++lineNumber) {
        LockLine line;
        TextReadLine(list, line);
        LockName name;
        LockReason reason;
        const bool cut = SplitLockLine(line, name, reason);
        Capitalise(name);
        MakeShownReason(reason);
        String text = LinePrefix(lineNumber);
        AppendQuoted(text, name);
        text.Append(" = ");
        AppendQuoted(text, reason);
        check.out(text);
        CheckEntry(check, lineNumber, name, cut);
        if (TextEof(list)) break;
    }
    return TextClose(list) == DosError::kNone;
}

// What follows the list's Ctrl-Z, which the door never reads: the line of
// the Ctrl-Z, counted by the door's line ends, and the lines after it that
// hold text.
struct AfterCtrlZ {
    uint16_t ctrlZLine = 0;  // 0: no Ctrl-Z
    uint16_t textLines = 0;
    uint16_t firstTextLine = 0;
};

AfterCtrlZ ScanAfterCtrlZ(StrRef listName) {
    AfterCtrlZ after;
    int16_t handle;
    if (FileOpen(listName, FileMode::kRead, handle) != DosError::kNone) return after;
    uint16_t lineNumber = 1;
    bool lineHasText = false;
    bool afterReturn = false;
    char buffer[128];
    uint16_t got = 0;
    auto endLine = [&]() {
        if (after.ctrlZLine != 0 && lineHasText) {
            if (after.textLines++ == 0) after.firstTextLine = lineNumber;
        }
        lineHasText = false;
        ++lineNumber;
    };
    while (FileRead(handle, buffer, sizeof buffer, got) == DosError::kNone && got > 0) {
        for (uint16_t i = 0; i < got; ++i) {
            const uint8_t c = static_cast<uint8_t>(buffer[i]);
            const bool lineFeedOfReturn = afterReturn && c == Ascii::kLineFeed;
            afterReturn = c == Ascii::kCarriageReturn;
            if (lineFeedOfReturn) continue;
            if (c == Ascii::kCarriageReturn || c == Ascii::kLineFeed) {
                endLine();
            } else if (c == Ascii::kCtrlZ) {
                if (after.ctrlZLine == 0) after.ctrlZLine = lineNumber;
            } else if (after.ctrlZLine != 0) {
                lineHasText = true;
            }
        }
    }
    if (lineHasText) endLine();
    FileClose(handle);
    return after;
}

void CheckCtrlZ(Check& check) {
    const AfterCtrlZ after = ScanAfterCtrlZ(check.listName);
    if (after.textLines == 0) return;
    String text("the Ctrl-Z on this line ends the list: the door never reads the ");
    text.Append(DecimalText(after.textLines));
    text.Append(after.textLines == 1 ? " line" : " lines");
    text.Append(" of text after it, from line ");
    text.Append(DecimalText(after.firstTextLine));
    text.Append(" on");
    Warn(check, after.ctrlZLine, text);
}

// The dry run of the door's decision for one caller.
void CheckCaller(Check& check, StrRef caller, bool listThere) {
    String text;
    AppendQuoted(text, caller);
    if (IsExempt(caller)) {
        text.Append(" passes: the exempt name always passes");
        check.out(text);
        return;
    }
    TextFile list;
    LockReason reason;
    uint16_t lineNumber = 0;
    bool found = false;
    bool readable = true;
    if (listThere && TextOpen(list, check.listName) == DosError::kNone) {
        found = FindEntry(caller, list, reason, lineNumber);
        readable = TextClose(list) == DosError::kNone;
    }
    if (found) {
        MakeShownReason(reason);
        text.Append(" would be locked by line ");
        text.Append(DecimalText(lineNumber));
        text.Append(": ");
        text.Append(reason);
    } else if (!readable) {
        text.Append(" would meet the fault: the door ends with exit code 1");
    } else {
        text.Append(" passes: no entry locks this name");
    }
    check.out(text);
}

}  // namespace

uint8_t CheckLockList(StrRef listName, StrRef caller, bool haveCaller, CheckOutput out) {
    Check check = {out, listName, 0};
    for (uint8_t& byte : seenHashes) byte = 0;
    TextFile list;
    const uint16_t error = TextOpen(list, listName);
    String text = listName;
    if (error == DosError::kFileNotFound) {
        text.Append(": no such file; without it the door lets every caller pass");
        out(text);
        ++check.warnings;
    } else if (error != DosError::kNone) {
        text.Append(": cannot be opened (DOS error ");
        text.Append(DecimalText(error));
        text.Append("); the door then ends with exit code 1 for every caller");
        out(text);
        ++check.warnings;
    } else {
        text.Append(", each entry as the door compares it:");
        out(text);
        if (!ListEntries(check, list)) {
            String fault = listName;
            fault.Append(
                ": warning: cannot be read to its end; the door ends with exit code 1 "
                "for a caller it has not found before the fault");
            out(fault);
            ++check.warnings;
        }
        CheckCtrlZ(check);
    }
    String summary;
    if (check.warnings == 0) {
        summary = "No warnings.";
    } else {
        summary = DecimalText(check.warnings);
        summary.Append(check.warnings == 1 ? " warning." : " warnings.");
    }
    out(summary);
    if (haveCaller) CheckCaller(check, caller, error == DosError::kNone);
    return check.warnings == 0 ? 0 : 1;
}

void WriteCheckLine(StrRef line) {
    WriteStandardOutput(line);
    WriteStandardOutput(SystemLineEnd());
}
