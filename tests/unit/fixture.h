// A temporary working directory for one test, with tiny files written by the
// test itself. The process's current directory is the fixture's while it
// lives, as the door's files are opened by bare names.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/testing/testing.h"
#include "platform/str.h"

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/kestor-test-XXXXXX";
        path_ = mkdtemp(pattern);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_; }

    void Write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path file = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(std::filesystem::path(path_) / name);
    }

  private:
    std::string path_;
    std::filesystem::path old_;
};

// The name of a parameterised case, from the name field of its row: the
// words run together, each capitalised, anything but letters and digits
// left out ("2400 is centred" gives "2400IsCentred").
template <typename Row>
std::string CaseName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    bool wordStart = true;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        const char c = *p;
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            wordStart = true;
            continue;
        }
        name += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return name;
}

inline std::string ToStd(StrRef s) {
    return std::string(s.text, s.len);
}

// Lines joined with CR LF, the last one ended too, as a DOS BBS writes them.
inline std::string Lines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// The local screen's rows that hold text, trailing blanks dropped.
inline std::vector<std::string> ShownRows() {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) {
        std::string text = HostTest::RowText(row);
        size_t end = text.find_last_not_of(' ');
        if (end != std::string::npos) rows.push_back(text.substr(0, end + 1));
    }
    return rows;
}

inline bool ScreenShows(const std::string& text) {
    for (const std::string& row : ShownRows()) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}
