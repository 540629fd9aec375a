// Drop files cut short, as a full disk or a crash leaves them: a file that
// ends before the caller's name, or inside it, is a file that cannot be read,
// for every text format; one that ends right after the name is read.
#include <string>
#include <vector>

#include "dropfile_run.h"
#include "dropfiles/readers.h"

namespace {

struct TextFormat {
    const char* file;
    void (*reader)();
    int lines;     // the lines the reader takes
    int nameLine;  // the line that ends the caller's name
    const char* reading;
};

const TextFormat kFormats[] = {
    {"DOOR.SYS", ReadDoorSys, 38, 10, "\xfe ERROR: Could not read from file: SUB\\DOOR.SYS"},
    {"DORINFO1.DEF", ReadDorinfo1Def, 12, 8, "\xfe ERROR reading from file: SUB\\DORINFO1.DEF"},
    {"CALLINFO.BBS", ReadCallinfoBbs, 35, 1, "\xfe ERROR reading from file: SUB\\CALLINFO.BBS!"},
    {"SFDOORS.DAT", ReadSfdoorsDat, 24, 2, "\xfe ERROR reading from file: SUB\\SFDOORS.DAT!"},
    {"TRIBBS.SYS", ReadTribbsSys, 19, 2, "\xfe ERROR reading from file: SUB\\TRIBBS.SYS!"},
    {"CHAIN.TXT", ReadChainTxt, 21, 3, "\xfe ERROR reading from file: SUB\\CHAIN.TXT!"},
    {"DOOR32.SYS", ReadDoor32Sys, 11, 6, "\xfe ERROR reading from file: SUB\\DOOR32.SYS!"},
};

// A whole file of the format: every line a 0 (a number, a local port),
// but the name; DORINFO1.DEF has the name in two lines.
std::vector<std::string> WholeFile(const TextFormat& format) {
    std::vector<std::string> lines(format.lines, "0");
    if (format.reader == ReadDorinfo1Def) {
        lines[6] = "JOHN";
        lines[7] = "SMITH";
    } else {
        lines[format.nameLine - 1] = "JOHN SMITH";
    }
    return lines;
}

TEST(DropFileCutShort, BeforeOrInsideTheNameIsUnreadable) {
    for (const TextFormat& format : kFormats) {
        SCOPED_TRACE(format.file);
        std::vector<std::string> whole = WholeFile(format);
        for (int kept = 0; kept < format.nameLine; ++kept) {
            std::string name = "cut after line " + std::to_string(kept);
            RunDropTable(
                format.reader,
                {{name.c_str(), {{format.file, Lines(Cut(whole, kept))}}, {}, format.reading}});
        }
        std::string insideName = Lines(Cut(whole, format.nameLine - 1)) + "JOH";
        RunDropTable(
            format.reader,
            {{"cut inside the name", {{format.file, insideName}}, {}, format.reading},
             {"cut inside the name before a Ctrl-Z",
              {{format.file, insideName + "\x1a"}},
              {},
              format.reading},
             {"cut right after the name",
              {{format.file, Lines(Cut(whole, format.nameLine))}},
              {"UserName=JOHN SMITH"},
              nullptr},
             {"the whole file", {{format.file, Lines(whole)}}, {"UserName=JOHN SMITH"}, nullptr}});
    }
}

}  // namespace
