// A line on plain descriptors (pipes, files, a board's standard input and
// output): the bytes pass as they are, and either descriptor may block.
#include <memory>

#include "platform/host/descriptor_line.h"

namespace {

class PipeLine final : public Host::DescriptorLine {
  public:
    PipeLine(int inFd, int outFd, bool ownsFds) : DescriptorLine(inFd, outFd, ownsFds) {}

  private:
    int TakeHead(bool key) override { return TakeReadAhead(key); }
    int ReadAhead() override { return ReadWhenReady(); }
    ssize_t WriteSome(const char* data, size_t size) override { return WriteWhenReady(data, size); }
};

}  // namespace

namespace Host {

std::unique_ptr<DescriptorLine> NewPipeLine(int inFd, int outFd, bool ownsFds) {
    return std::make_unique<PipeLine>(inFd, outFd, ownsFds);
}

}  // namespace Host
