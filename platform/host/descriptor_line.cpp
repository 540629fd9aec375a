// What every descriptor line does alike: the caller's input gated to the
// door's waits, and the door's output through a bounded buffer.
#include "platform/host/descriptor_line.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/uart_regs.h"

namespace {

// Output is written at a serve, at once when this much waits, and before
// the board sleeps.
constexpr size_t kFlushBytes = 16384;
// A descriptor that polls writable takes this much without blocking.
constexpr size_t kPipeChunk = 4096;
// The caller's XON and XOFF held for the UART: only the last ones count, so
// a caller who sends nothing else cannot make the door hold more.
constexpr size_t kMaxFlowControl = 16;
// A byte read alone costs the system calls that a socket's serve spends on
// many: it counts so much against the input a serve may take.
constexpr size_t kReadAheadCost = 16;
constexpr int kDrainTimeoutMs = 5000;
// A caller who takes nothing for this long at the end gets nothing more; the
// time counts from his last take, so that one who stopped reading long
// before the end keeps the end no longer.
constexpr int64_t kDrainStallNs = 1000 * Host::kNsPerMs;
// After a termination signal the door has no time to wait for a slow caller.
constexpr int kSignalDrainTimeoutMs = 200;

}  // namespace

namespace Host {

bool Ready(int fd, short events, int timeoutMs) {
    pollfd waiting{fd, events, 0};
    return poll(&waiting, 1, timeoutMs) > 0 && (waiting.revents & (events | POLLHUP | POLLERR));
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

DescriptorLine::DescriptorLine(int inFd, int outFd, bool ownsFds)
    : inFd_(inFd), outFd_(outFd), ownsFds_(ownsFds) {}

DescriptorLine::~DescriptorLine() {
    if (!ownsFds_) return;
    close(inFd_);
    if (outFd_ != inFd_) close(outFd_);
}

bool DescriptorLine::FlowControl(int byte) {
    return byte == Ascii::kXon || byte == Ascii::kXoff;
}

// A full output holds the caller's keys back: the door's sends wait for
// him, and his keys stay in the connection meanwhile.
void DescriptorLine::Poll(bool serve) {
    keyAllowed_ = keyWanted_ && !OutputFull();
    keyWanted_ = false;
    if (!serve) return;
    inputTaken_ = 0;
    writeBlocked_ = false;
    Flush();
    int byte;
    while (!endOfInput_ && InputLeftThisServe() && (byte = TakeHead(false)) >= 0) {
        if (flowControl_.size() >= kMaxFlowControl) flowControl_.erase(0, 1);
        flowControl_ += static_cast<char>(byte);
    }
    Release();
    Served();
}

int DescriptorLine::Receive() {
    if (!flowControl_.empty()) {
        uint8_t byte = static_cast<uint8_t>(flowControl_[0]);
        flowControl_.erase(0, 1);
        return byte;
    }
    if (!keyAllowed_ || endOfInput_) return -1;
    int byte = TakeHead(true);
    if (byte >= 0 && !FlowControl(byte)) keyAllowed_ = false;
    return byte;
}

bool DescriptorLine::Transmit(uint8_t byte) {
    if (outputDead_ || !Carrier()) return true;
    if (OutputFull()) {
        if (!writeBlocked_) Flush();
        if (OutputFull()) return false;
    }
    Encode(byte, out_);
    if (PendingOutput() >= kFlushBytes && !writeBlocked_) Flush();
    return true;
}

// As Transmit for each byte, the buffer's bound and the flush checked for
// the bytes together.
size_t DescriptorLine::TransmitBytes(const uint8_t* bytes, size_t count) {
    if (outputDead_ || !Carrier()) return count;
    if (OutputFull()) {
        if (!writeBlocked_) Flush();
        if (OutputFull()) return 0;
    }
    size_t room = kMaxOutput - PendingOutput();
    size_t taken = count < room ? count : room;
    Encode(bytes, taken, out_);
    if (PendingOutput() >= kFlushBytes && !writeBlocked_) Flush();
    return taken;
}

uint8_t DescriptorLine::ModemLines() {
    uint8_t lines = Uart::Msr::kCts | Uart::Msr::kDsr;
    return Carrier() ? lines | Uart::Msr::kDcd : lines;
}

SerialLine::Watch DescriptorLine::BeforeSleep() {
    Release();
    writeBlocked_ = false;
    Flush();
    Watch watch;
    if (OutputFull()) {
        watch.fd = outFd_;
        watch.events = POLLOUT;
    } else if (keyWanted_) {
        watch.keyWaiting = held_ >= 0;
        if (!endOfInput_ && InputLeftThisServe()) {
            watch.fd = inFd_;
            watch.events = POLLIN;
        }
    }
    if (!InputLeftThisServe()) watch.mostNs = kFloodPauseNs;
    return watch;
}

void DescriptorLine::Drain() {
    Release();
    int timeoutMs = EndingOnSignal() ? kSignalDrainTimeoutMs : kDrainTimeoutMs;
    int64_t end = MonotonicNanoseconds() + static_cast<int64_t>(timeoutMs) * kNsPerMs;
    writeBlocked_ = false;
    Flush();
    while (!outputDead_ && PendingOutput() > 0) {
        int64_t now = MonotonicNanoseconds();
        int64_t stall = (stalledSinceNs_ >= 0 ? stalledSinceNs_ : now) + kDrainStallNs;
        int64_t until = stall < end ? stall : end;
        if (until <= now || !Ready(outFd_, POLLOUT, static_cast<int>((until - now) / kNsPerMs))) {
            break;
        }
        Flush();
    }
}

void DescriptorLine::SendNow(const std::string& bytes) {
    if (bytes.empty() || outputDead_) return;
    Flush();
    if (PendingOutput() + bytes.size() > kMaxOutput) return;
    out_ += bytes;
    Flush();
}

int DescriptorLine::TakeReadAhead(bool key) {
    if (held_ < 0 && InputLeftThisServe()) {
        held_ = ReadAhead();
        if (held_ >= 0) TookInput(kReadAheadCost);
    }
    if (held_ < 0 || (!key && !FlowControl(held_))) return -1;
    int byte = held_;
    held_ = -1;
    return byte;
}

int DescriptorLine::ReadWhenReady() {
    if (!Ready(inFd_, POLLIN, 0)) return -1;
    uint8_t byte;
    ssize_t n = read(inFd_, &byte, 1);
    if (n == 1) return byte;
    if (n == 0 || !WouldBlock(errno)) EndInput();
    return -1;
}

ssize_t DescriptorLine::WriteWhenReady(const char* data, size_t size) {
    if (!Ready(outFd_, POLLOUT, 0)) {
        errno = EAGAIN;
        return -1;
    }
    return write(outFd_, data, size < kPipeChunk ? size : kPipeChunk);
}

void DescriptorLine::Flush() {
    while (!outputDead_ && PendingOutput() > 0) {
        ssize_t n = WriteSome(out_.data() + outAt_, PendingOutput());
        if (n > 0) {
            outAt_ += static_cast<size_t>(n);
            stalledSinceNs_ = -1;
        } else if (n < 0 && WouldBlock(errno)) {
            if (stalledSinceNs_ < 0) stalledSinceNs_ = MonotonicNanoseconds();
            writeBlocked_ = true;
            break;
        } else {
            HangUp();
        }
    }
    if (outAt_ == out_.size()) {
        out_.clear();
        outAt_ = 0;
    } else if (outAt_ >= kMaxOutput) {
        out_.erase(0, outAt_);
        outAt_ = 0;
    }
}

void DescriptorLine::HangUp() {
    endOfInput_ = true;
    outputDead_ = true;
    out_.clear();
    outAt_ = 0;
}

std::unique_ptr<DescriptorLine> OpenDescriptorLine(int inFd, int outFd, bool ownsFds,
                                                   Protocol protocol) {
    struct stat info;
    if (fstat(inFd, &info) == 0 && S_ISSOCK(info.st_mode)) {
        return NewSocketLine(inFd, outFd, ownsFds, protocol);
    }
    if (isatty(inFd)) return NewTerminalLine(inFd, outFd, ownsFds);
    return NewPipeLine(inFd, outFd, ownsFds);
}

}  // namespace Host
