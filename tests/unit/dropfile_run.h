// Running a drop-file reader on files that the test writes: the files go
// into the directory "sub" under a fresh temporary directory, DropFilePath is
// "sub\", and the outcome is the caller fields, whether the program ended
// (and with which code) and the report it left on the local screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "door/state.h"
#include "fixture.h"

// The files of one run, by name under "sub", with their bytes.
using DropFiles = std::vector<std::pair<std::string, std::string>>;

// One row of a reader's table: the files, the fields that must come out
// ("Field=value", fields not named are not checked) and the report, or
// nullptr when the reader must return without one.
struct DropRow {
    const char* name;
    DropFiles files;
    std::vector<std::string> fields;
    const char* report;
};

struct ReaderOutcome {
    bool ended = false;
    int exitCode = -1;
    std::string report;  // the screen row of the report, "" when none
    int beeps = 0;       // bells sounded
};

// Resets the door state and the emulated PC, runs prepare (machine settings
// such as the drive map or the arguments), writes the files and runs the
// reader, catching the end of the program.
ReaderOutcome RunReader(const TempDir& dir, void (*reader)(), const DropFiles& files,
                        const char* dropFilePath = "sub\\",
                        const std::function<void()>& prepare = nullptr);

// Runs every row and checks its fields and its report.
void RunDropTable(void (*reader)(), std::initializer_list<DropRow> rows);

// The lines with some of them (numbered from 1) replaced.
std::vector<std::string> With(std::vector<std::string> lines,
                              std::initializer_list<std::pair<int, std::string>> changes);
// The first count lines.
std::vector<std::string> Cut(const std::vector<std::string>& lines, size_t count);
