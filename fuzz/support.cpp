/*
 * Gives the fuzz targets a private temporary directory, a way to stop on a failure, and the
 * splitting of an input into bytes, strings and cuts. The directory is made on first use, emptied
 * by ClearWorkDir and made current while a WorkDirEntered lives. Input consumes its bytes front to
 * back, so the order of the calls decides what each gets.
 */
#include "fuzz/support.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/host/host.h"
#include "platform/host/testing/testing.h"

namespace Fuzz {

namespace {

constexpr uint8_t kMaxCuts = 7;
constexpr int kScreenRows = 25;
constexpr char kMessageStart[] = "\xfe ";
constexpr const char* kPattern = "kestor-fuzz-XXXXXX";

// The directory the process was in before it entered the work directory;
// -1 while it is not inside.
int enteredFrom = -1;

// Made on first use and never destroyed, so that it outlives every exit
// handler.
const std::filesystem::path* workDir = nullptr;

void RemoveWorkDir() {
    if (workDir == nullptr) return;
    // With an error code given, a failed removal does not throw out of the exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(*workDir, ignored);
}

void LeaveWorkDir() {
    if (enteredFrom < 0) return;
    if (fchdir(enteredFrom) != 0) perror("fuzz: back to the directory before");
    close(enteredFrom);
    enteredFrom = -1;
}

}  // namespace

const std::filesystem::path& WorkDir() {
    if (workDir == nullptr) {
        // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / kPattern).string();
        if (mkdtemp(pattern.data()) == nullptr) Fail("no work directory: " + pattern);
        workDir = new std::filesystem::path(pattern);
        atexit(RemoveWorkDir);
    }
    return *workDir;
}

void ClearWorkDir(const std::vector<std::string>& subdirectories) {
    const std::filesystem::path& dir = WorkDir();
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::filesystem::remove_all(entry.path());
    }
    for (const std::string& name : subdirectories) std::filesystem::create_directories(dir / name);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

WorkDirEntered::WorkDirEntered() {
    // One shared descriptor remembers the way back, so entries must not nest.
    enteredFrom = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (chdir(WorkDir().c_str()) != 0) Fail("cannot enter " + WorkDir().string());
}

WorkDirEntered::~WorkDirEntered() {
    LeaveWorkDir();
}

void Fail(const std::string& message) {
    fprintf(stderr, "fuzz: %s\n", message.c_str());
    // abort runs neither destructors nor exit handlers, so both cleanups are called here, leaving
    // the directory before it is removed.
    LeaveWorkDir();
    RemoveWorkDir();
    abort();
}

bool OrdinaryEnd(int code) {
    if (code == 0) return true;
    // Exit code 1 counts as ordinary only with a start fault message or a screen row holding
    // kMessageStart.
    if (code != 1) return false;
    if (!Host::StartFaultMessage().empty()) return true;
    for (int row = 1; row <= kScreenRows; ++row) {
        if (HostTest::RowText(row).find(kMessageStart) != std::string::npos) return true;
    }
    return false;
}

uint8_t Input::Byte() {
    // A used-up input gives zeros, so short inputs still decode.
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
}

std::string Input::UpTo(char stop) {
    const uint8_t* end = std::find(data_, data_ + size_, static_cast<uint8_t>(stop));
    std::string text(reinterpret_cast<const char*>(data_), end - data_);
    // The stop byte is consumed but not returned: "ab\ncd" gives "ab" and leaves "cd".
    size_t taken = end - data_ + (end < data_ + size_ ? 1 : 0);
    data_ += taken;
    size_ -= taken;
    return text;
}

std::string Input::Rest() {
    std::string text(reinterpret_cast<const char*>(data_), size_);
    data_ += size_;
    size_ = 0;
    return text;
}

std::vector<uint8_t> ReadCuts(Input& input) {
    std::vector<uint8_t> cuts(input.Byte() % (kMaxCuts + 1));
    for (uint8_t& cut : cuts) cut = input.Byte();
    return cuts;
}

std::vector<std::string> Pieces(const std::string& payload, const std::vector<uint8_t>& cuts) {
    std::vector<size_t> at;
    size_t position = 0;
    for (uint8_t distance : cuts) {
        // The extra position allows a cut at the end and keeps the divisor above zero for an empty
        // payload. With 5 bytes, distances 4 and 3 cut at 4 and 7 % 6 = 1, giving pieces of 1, 3
        // and 1 bytes. Equal cuts give an empty piece.
        position = (position + distance) % (payload.size() + 1);
        at.push_back(position);
    }
    std::sort(at.begin(), at.end());
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t cut : at) {
        pieces.push_back(payload.substr(start, cut - start));
        start = cut;
    }
    pieces.push_back(payload.substr(start));
    return pieces;
}

}  // namespace Fuzz
