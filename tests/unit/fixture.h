// A temporary working directory for one test, with tiny files written by the
// test itself. The process's current directory is the fixture's while it
// lives, as the door's files are opened by bare names.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

inline std::string ToStd(StrRef s) {
    return std::string(s.text, s.len);
}
