// A terminal line: a board's pseudo-terminal, or real serial hardware
// (tty:). The caller's bytes pass as they are, the modem lines and the speed
// are the kernel's.
#include <errno.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/host/descriptor_line.h"
#include "platform/uart_regs.h"

namespace {

class TerminalLine final : public Host::DescriptorLine {
  public:
    TerminalLine(int inFd, int outFd, bool ownsFds) : DescriptorLine(inFd, outFd, ownsFds) {
        MakeRaw(inFd_);
        if (outFd_ != inFd_ && isatty(outFd_)) MakeRaw(outFd_);
        ReadModemLines();
    }
    ~TerminalLine() override { RestoreTerminals(); }

    // A terminal that has hung up (the board closed its side) has lost its
    // carrier, whatever its modem lines said last.
    uint8_t ModemLines() override {
        return Carrier() ? modemLines_ : modemLines_ & ~Uart::Msr::kDcd;
    }

    void ModemControl(uint8_t mcr) override {
        int dtr = TIOCM_DTR, rts = TIOCM_RTS;
        ioctl(inFd_, (mcr & Uart::Mcr::kDtr) ? TIOCMBIS : TIOCMBIC, &dtr);
        ioctl(inFd_, (mcr & Uart::Mcr::kRts) ? TIOCMBIS : TIOCMBIC, &rts);
    }

    // Only a terminal the door opened itself (tty:) takes the door's speed
    // and framing; a board's terminal stays as the board set it.
    void LineSettings(uint16_t divisor, uint8_t lineControl) override {
        if (!ownsFds_) return;
        termios settings;
        if (tcgetattr(inFd_, &settings) != 0) return;
        cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
        static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        settings.c_cflag |= kSizes[lineControl & Uart::Lcr::kWordLengthMask];
        if (lineControl & Uart::Lcr::kTwoStopBits) settings.c_cflag |= CSTOPB;
        if (lineControl & Uart::Lcr::kParityEnable) {
            settings.c_cflag |= PARENB;
            if (!(lineControl & Uart::Lcr::kEvenParity)) settings.c_cflag |= PARODD;
        }
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        speed_t speed = SpeedFor(divisor);
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        tcsetattr(inFd_, TCSANOW, &settings);
    }

    void Drain() override {
        DescriptorLine::Drain();
        RestoreTerminals();
    }

  private:
    int TakeHead(bool key) override { return TakeReadAhead(key); }

    // The door's own terminal was opened without blocking, and a read of
    // nothing there is no end of input; a board's may block.
    int ReadAhead() override {
        if (!ownsFds_) return ReadWhenReady();
        uint8_t byte;
        ssize_t n = read(inFd_, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && !Host::WouldBlock(errno)) EndInput();
        return -1;
    }

    ssize_t WriteSome(const char* data, size_t size) override {
        return ownsFds_ ? write(outFd_, data, size) : WriteWhenReady(data, size);
    }

    void Served() override { ReadModemLines(); }

    // No echo, no line editing, no signals from the caller's keys, no output
    // processing. What the terminal had is kept, to be given back at the end.
    void MakeRaw(int fd) {
        termios settings;
        if (tcgetattr(fd, &settings) != 0) return;
        savedTerminals_.push_back({fd, settings});
        cfmakeraw(&settings);
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &settings);
    }

    // At once, not after the output drained: a board that stopped reading
    // must not hold the door's end.
    void RestoreTerminals() {
        for (auto saved = savedTerminals_.rbegin(); saved != savedTerminals_.rend(); ++saved) {
            tcsetattr(saved->first, TCSANOW, &saved->second);
        }
        savedTerminals_.clear();
    }

    // A terminal without modem-control calls (a pseudo-terminal) shows all
    // its lines on.
    void ReadModemLines() {
        int bits = 0;
        if (ioctl(inFd_, TIOCMGET, &bits) != 0) {
            modemLines_ = Uart::Msr::kCts | Uart::Msr::kDsr | Uart::Msr::kDcd;
            return;
        }
        modemLines_ = 0;
        if (bits & TIOCM_CTS) modemLines_ |= Uart::Msr::kCts;
        if (bits & TIOCM_DSR) modemLines_ |= Uart::Msr::kDsr;
        if (bits & TIOCM_RNG) modemLines_ |= Uart::Msr::kRi;
        if (bits & TIOCM_CD) modemLines_ |= Uart::Msr::kDcd;
    }

    // The standard speed nearest to the one the divisor gives.
    static speed_t SpeedFor(uint16_t divisor) {
        struct Speed {
            uint32_t rate;
            speed_t code;
        };
        static const Speed kSpeeds[] = {
            {300, B300},   {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
            {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
        };
        uint32_t rate = Uart::kDivisorClock / (divisor != 0 ? divisor : 1);
        const Speed* best = &kSpeeds[0];
        for (const Speed& s : kSpeeds) {
            uint32_t d = s.rate > rate ? s.rate - rate : rate - s.rate;
            uint32_t b = best->rate > rate ? best->rate - rate : rate - best->rate;
            if (d < b) best = &s;
        }
        return best->code;
    }

    uint8_t modemLines_ = 0;
    std::vector<std::pair<int, termios>> savedTerminals_;
};

}  // namespace

namespace Host {

std::unique_ptr<DescriptorLine> NewTerminalLine(int inFd, int outFd, bool ownsFds) {
    return std::make_unique<TerminalLine>(inFd, outFd, ownsFds);
}

}  // namespace Host
