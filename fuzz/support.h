// What the fuzz targets share: a private work directory for each process,
// files written into it by absolute path, a reader that takes a fuzz input
// apart, and the failure that stops the fuzzer with a message.
//
// Nothing here depends on the current directory the process starts in:
// libFuzzer's workers (-jobs, -workers) start in their parent's directory,
// and each makes a directory of its own on first use. A target whose door
// code opens files by bare names enters the work directory for one input
// (WorkDirEntered) and leaves it again, so that libFuzzer's own relative
// paths (corpus, artifacts, worker logs) keep their meaning between inputs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Fuzz {

// The process's own directory, made on first use under the system's
// temporary directory and removed again when the process ends normally.
const std::filesystem::path& WorkDir();

// Empties the work directory, then makes the given subdirectories in it.
void ClearWorkDir(const std::vector<std::string>& subdirectories = {});

void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The process's current directory is the work directory while one lives.
class WorkDirEntered {
  public:
    WorkDirEntered();
    ~WorkDirEntered();
    WorkDirEntered(const WorkDirEntered&) = delete;
    WorkDirEntered& operator=(const WorkDirEntered&) = delete;
};

// A fault of the code under test: the message to standard error, the
// directory the process was in entered again (so that libFuzzer writes the
// crash input where it was told to), the work directory removed, then abort.
[[noreturn]] void Fail(const std::string& message);

// An end of the door with exit code 0, or with 1 and a message: the
// machine's start-up fault, or a line of the door's message form (0xFE and a
// blank) on the local screen. The ends of the door at a file it reads.
bool OrdinaryEnd(int code);

// A fuzz input read from its front: header bytes first, the rest as the
// payload. Reading past the end gives 0 bytes and empty text.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte();
    // The bytes up to the first stop byte (which is passed over), or all the
    // rest when there is none.
    std::string UpTo(char stop);
    std::string Rest();
    size_t Left() const { return size_; }

  private:
    const uint8_t* data_;
    size_t size_;
};

// Where a payload is cut: a count byte (up to seven cuts), then one byte for
// each cut, its distance from the cut before it (the first from the start).
// Read ahead of the payload.
std::vector<uint8_t> ReadCuts(Input& input);

// The payload as the pieces between the cuts, in order, empty pieces kept;
// a cut beyond the end wraps around the payload's length.
std::vector<std::string> Pieces(const std::string& payload, const std::vector<uint8_t>& cuts);

}  // namespace Fuzz
