// The host's serial lines: descriptors (sockets, pipes, terminals) behind
// the UART models, and their configuration from the environment.
#include "platform/host/line_backends.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include "platform/ascii.h"
#include "platform/host/clock.h"
#include "platform/host/fossil.h"
#include "platform/host/host.h"
#include "platform/host/machine.h"
#include "platform/host/telnet.h"
#include "platform/host/uart16550.h"
#include "platform/pic_regs.h"
#include "serial/uart_regs.h"

namespace {

// A descriptor is served when the board has looked outside since the last
// service (machine.h), so that the polls in between cost no system call;
// output is written at a service, at once when this much waits, and before
// the board sleeps.
constexpr size_t kFlushBytes = 16384;
constexpr size_t kMaxOutput = 64 * 1024;
// How much of a socket's input one look may see; a subnegotiation longer
// than this is taken in parts.
constexpr size_t kPeekBytes = 512;
// A plain descriptor that polls writable takes this much without blocking.
constexpr size_t kPipeChunk = 4096;
// The caller's XON and XOFF held for the UART: only the last ones count, so
// a caller who sends nothing else cannot make the door hold more.
constexpr size_t kMaxFlowControl = 16;
constexpr int kDrainTimeoutMs = 5000;
// A caller who takes nothing for this long at the end gets nothing more.
constexpr int kDrainStallMs = 1000;
// After a termination signal the door has no time to wait for a slow caller.
constexpr int kSignalDrainTimeoutMs = 200;

bool standardIoIsLine = false;

bool Ready(int fd, short events, int timeoutMs) {
    pollfd waiting{fd, events, 0};
    return poll(&waiting, 1, timeoutMs) > 0 && (waiting.revents & (events | POLLHUP | POLLERR));
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

enum class Kind { kSocket, kTerminal, kPlain };

Kind KindOf(int fd) {
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) return Kind::kSocket;
    if (isatty(fd)) return Kind::kTerminal;
    return Kind::kPlain;
}

// How a line treats the bytes: as they are, or as telnet that answers the
// caller's negotiation, or as telnet that opens it.
enum class Protocol { kRaw, kTelnetAnswering, kTelnetOffering };

// A line on descriptors: input read from inFd, output written to outFd
// (the same one for a socket or terminal). Sockets and plain descriptors
// carry no modem lines of their own: carrier while the connection lasts, CTS
// and DSR on. A terminal's lines come from the kernel. Telnet is spoken on
// sockets only; its answers go out at once, ahead of the door's waiting bytes.
// Input is taken only as far as the door uses it (line_backends.h): a
// socket's is looked at before it is taken, a pipe's or terminal's, which
// cannot be, is read one byte ahead.
class DescriptorLine : public Host::SerialLine {
  public:
    DescriptorLine(int inFd, int outFd, bool ownsFds, Protocol protocol = Protocol::kRaw)
        : inFd_(inFd), outFd_(outFd), ownsFds_(ownsFds), kind_(KindOf(inFd)) {
        if (kind_ == Kind::kTerminal) {
            MakeRaw(inFd_);
            if (outFd_ != inFd_ && isatty(outFd_)) MakeRaw(outFd_);
            ReadTerminalLines();
        }
        if (protocol != Protocol::kRaw && kind_ == Kind::kSocket) {
            telnet_ = std::make_unique<Host::Telnet>(protocol == Protocol::kTelnetOffering);
            SendNow(telnet_->Opening());
        }
    }
    ~DescriptorLine() override {
        RestoreTerminals();
        if (!ownsFds_) return;
        close(inFd_);
        if (outFd_ != inFd_) close(outFd_);
    }

    // A key may come at the poll right after the door's wait, and at no
    // other. At a look the head of the input is taken up to the next key.
    void Poll() override {
        keyAllowed_ = keyWanted_;
        keyWanted_ = false;
        int looks = Host::Looks();
        if (looks == lastLooks_) return;
        lastLooks_ = looks;
        Flush();
        int byte;
        while (!endOfInput_ && (byte = TakeHead(false)) >= 0) {
            if (flowControl_.size() >= kMaxFlowControl) flowControl_.erase(0, 1);
            flowControl_ += static_cast<char>(byte);
        }
        if (kind_ == Kind::kTerminal) ReadTerminalLines();
    }

    // The caller's XON and XOFF first, as they came; then one key, when the
    // door waits for it.
    int Receive() override {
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

    void InputWanted() override { keyWanted_ = true; }

    // Bytes for a connection that has ended go nowhere, as on a dead line.
    bool Transmit(uint8_t byte) override {
        if (outputDead_ || !Carrier()) return true;
        if (PendingOutput() >= kMaxOutput) {
            Flush();
            if (PendingOutput() >= kMaxOutput) return false;
        }
        if (telnet_) {
            Host::Telnet::Send(byte, out_);
        } else {
            out_.push_back(static_cast<char>(byte));
        }
        if (PendingOutput() >= kFlushBytes) Flush();
        return true;
    }

    uint8_t ModemLines() override {
        if (kind_ == Kind::kTerminal) return terminalLines_;
        uint8_t lines = Uart::Msr::kCts | Uart::Msr::kDsr;
        return Carrier() ? lines | Uart::Msr::kDcd : lines;
    }

    void ModemControl(uint8_t mcr) override {
        if (kind_ != Kind::kTerminal) return;
        int dtr = TIOCM_DTR, rts = TIOCM_RTS;
        ioctl(inFd_, (mcr & Uart::Mcr::kDtr) ? TIOCMBIS : TIOCMBIC, &dtr);
        ioctl(inFd_, (mcr & Uart::Mcr::kRts) ? TIOCMBIS : TIOCMBIC, &rts);
    }

    void LineSettings(uint16_t divisor, uint8_t lineControl) override {
        if (kind_ != Kind::kTerminal || !ownsFds_) return;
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

    // With the option paced, bytes move at the speed the UART is set to, as
    // on a modem line.
    bool Paced() const override { return paced_; }
    void SetPaced(bool paced) { paced_ = paced; }

    // Before the board sleeps: what the door sent goes out, and the
    // descriptor whose input should wake it comes back: -1 once the input
    // has ended, or when the door does not wait for a key (its receiver
    // holds one still). keyWaiting: the byte read ahead is there already.
    int BeforeSleep(bool& keyWaiting) {
        Flush();
        keyWaiting = keyWanted_ && held_ >= 0;
        return endOfInput_ || !keyWanted_ ? -1 : inFd_;
    }

    void Drain() override {
        int timeoutMs = Host::EndingOnSignal() ? kSignalDrainTimeoutMs : kDrainTimeoutMs;
        int64_t end =
            Host::MonotonicNanoseconds() + static_cast<int64_t>(timeoutMs) * Host::kNsPerMs;
        while (!outputDead_ && PendingOutput() > 0) {
            int64_t left = (end - Host::MonotonicNanoseconds()) / Host::kNsPerMs;
            int wait = static_cast<int>(left < kDrainStallMs ? left : kDrainStallMs);
            if (left <= 0 || !Ready(outFd_, POLLOUT, wait)) break;
            Flush();
        }
        RestoreTerminals();
    }

    // What the door sent that the descriptor has not taken yet.
    size_t PendingOutput() const { return out_.size() - outAt_; }

  private:
    // The telnet layer's own bytes count against the bound of the door's
    // output: past it the caller's negotiation goes unanswered, so that a
    // caller who never reads cannot make the door grow.
    void SendNow(const std::string& bytes) {
        if (bytes.empty() || outputDead_) return;
        Flush();
        if (PendingOutput() + bytes.size() > kMaxOutput) return;
        out_ += bytes;
        Flush();
    }
    // The connection lasts until its input has ended and been read.
    bool Carrier() const { return !endOfInput_ || held_ >= 0; }

    static bool FlowControl(int byte) { return byte == Ascii::kXon || byte == Ascii::kXoff; }

    // Takes the head of the input as far as the door may have it now:
    // telnet commands (answered), the LF or NUL after a CR, the caller's XON
    // and XOFF, and a key only when key is true. The byte for the UART, or
    // -1 when none may come now.
    int TakeHead(bool key) {
        if (kind_ != Kind::kSocket) {
            if (held_ < 0) held_ = ReadAhead();
            if (held_ < 0 || (!key && !FlowControl(held_))) return -1;
            int byte = held_;
            held_ = -1;
            return byte;
        }
        char head[kPeekBytes];
        for (;;) {
            ssize_t n = recv(inFd_, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && WouldBlock(errno)) return -1;
            if (n <= 0) {
                endOfInput_ = true;
                return -1;
            }
            size_t size = static_cast<size_t>(n);
            Host::Telnet::Unit unit = telnet_
                                          ? telnet_->Next(head, size)
                                          : Host::Telnet::Unit{1, static_cast<uint8_t>(head[0])};
            if (unit.length == 0) {
                if (size < sizeof head) return -1;  // the rest of a command is to come
                unit.length = size;                 // the start of a long subnegotiation
            }
            if (unit.data >= 0 && !key && !FlowControl(unit.data)) return -1;
            TakeFromSocket(unit.length);
            if (unit.data == '\r' && telnet_) TakeLineEndRest();
            if (unit.data >= 0) return unit.data;
        }
    }

    // The LF or NUL that a telnet client sends after a CR belongs to the
    // key: when it has come with the CR it goes with it, so that the BBS
    // after the door does not find it.
    void TakeLineEndRest() {
        char next;
        if (recv(inFd_, &next, 1, MSG_PEEK | MSG_DONTWAIT) != 1) return;
        Host::Telnet::Unit unit = telnet_->Next(&next, 1);
        if (unit.length == 1 && unit.data < 0) TakeFromSocket(1);
    }

    // Takes bytes that a look has seen: their telnet commands are answered.
    void TakeFromSocket(size_t count) {
        char bytes[kPeekBytes];
        ssize_t n = recv(inFd_, bytes, count, MSG_DONTWAIT);
        if (n <= 0 || !telnet_) return;
        std::string data, replies;
        telnet_->Receive(bytes, static_cast<size_t>(n), data, replies);
        SendNow(replies);
    }

    // The next byte of a pipe or terminal, or -1 when none has come. A
    // terminal's read of nothing is no end of input; a pipe's is.
    int ReadAhead() {
        uint8_t byte;
        ssize_t n;
        if (kind_ == Kind::kTerminal && ownsFds_) {
            n = read(inFd_, &byte, 1);
            if (n == 0) return -1;
        } else {
            if (!Ready(inFd_, POLLIN, 0)) return -1;
            n = read(inFd_, &byte, 1);
        }
        if (n == 1) return byte;
        if (n == 0 || !WouldBlock(errno)) endOfInput_ = true;
        return -1;
    }

    // What was sent is dropped from the buffer once it is all out, or once
    // it is as large as the bound, so that a caller who reads slowly does
    // not make the buffer grow either.
    void Flush() {
        while (!outputDead_ && PendingOutput() > 0) {
            const char* data = out_.data() + outAt_;
            size_t size = PendingOutput();
            ssize_t n;
            if (kind_ == Kind::kSocket) {
                n = send(outFd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            } else if (kind_ == Kind::kTerminal && ownsFds_) {
                n = write(outFd_, data, size);
            } else {
                if (!Ready(outFd_, POLLOUT, 0)) break;
                n = write(outFd_, data, size < kPipeChunk ? size : kPipeChunk);
            }
            if (n > 0) {
                outAt_ += static_cast<size_t>(n);
            } else if (n < 0 && WouldBlock(errno)) {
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

    // The far end is gone: nothing more goes out or comes in, but for a
    // byte read ahead.
    void HangUp() {
        endOfInput_ = true;
        outputDead_ = true;
        out_.clear();
        outAt_ = 0;
    }

    // The caller's bytes on a terminal (a board's pseudo-terminal, or real
    // serial hardware) pass as they are: no echo, no line editing, no
    // signals from the caller's keys, no output processing. What the
    // terminal had is kept, to be given back at the end.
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

    void ReadTerminalLines() {
        int bits = 0;
        if (ioctl(inFd_, TIOCMGET, &bits) != 0) {
            terminalLines_ = Uart::Msr::kCts | Uart::Msr::kDsr | Uart::Msr::kDcd;
            return;
        }
        terminalLines_ = 0;
        if (bits & TIOCM_CTS) terminalLines_ |= Uart::Msr::kCts;
        if (bits & TIOCM_DSR) terminalLines_ |= Uart::Msr::kDsr;
        if (bits & TIOCM_RNG) terminalLines_ |= Uart::Msr::kRi;
        if (bits & TIOCM_CD) terminalLines_ |= Uart::Msr::kDcd;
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

    int inFd_;
    int outFd_;
    bool ownsFds_;
    Kind kind_;
    bool endOfInput_ = false;
    bool outputDead_ = false;
    int held_ = -1;            // a pipe's or terminal's byte read ahead
    std::string flowControl_;  // XON and XOFF taken, for the UART
    bool keyWanted_ = false;   // the door waits for a key
    bool keyAllowed_ = false;  // at this poll, a key may come
    std::string out_;
    size_t outAt_ = 0;
    int lastLooks_ = -1;  // the first poll serves
    uint8_t terminalLines_ = 0;
    std::unique_ptr<Host::Telnet> telnet_;
    bool paced_ = false;
    std::vector<std::pair<int, termios>> savedTerminals_;
};

// "HOST:PORT" with the host optional when allowed; the last colon splits.
bool SplitHostPort(const std::string& text, bool hostOptional, std::string& host,
                   std::string& port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        if (!hostOptional) return false;
        host.clear();
        port = text;
    } else {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return !port.empty();
}

bool Resolve(const std::string& host, const std::string& port, bool passive, addrinfo*& found,
             std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    int status = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) error = host + ":" + port + ": " + gai_strerror(status);
    return status == 0;
}

void NoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The first socket that open makes of the addresses HOST:PORT resolves to
// (passive: to listen on, the host may be left out); -1 with the reason in
// error when the address is wrong or no socket could be made.
template <typename Open>
int SocketFor(const std::string& address, bool passive, const char* usage, std::string& error,
              Open open) {
    std::string host, port;
    if (!SplitHostPort(address, passive, host, port)) {
        error = usage;
        return -1;
    }
    addrinfo* found = nullptr;
    if (!Resolve(host, port, passive, found, error)) return -1;
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) fd = open(*a);
    freeaddrinfo(found);
    return fd;
}

int Connect(const std::string& address, std::string& error) {
    int fd = SocketFor(address, false, "connect: wants HOST:PORT", error, [&](const addrinfo& a) {
        int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
        if (fd >= 0 && connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
            error = "connect to " + address + ": " + strerror(errno);
            close(fd);
            fd = -1;
        }
        return fd;
    });
    if (fd >= 0) NoDelay(fd);
    return fd;
}

// Waits for one caller and keeps only that connection.
int Listen(const std::string& address, std::string& error) {
    int listener =
        SocketFor(address, true, "listen: wants [HOST:]PORT", error, [&](const addrinfo& a) {
            int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
            int on = 1;
            if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (fd >= 0 && (bind(fd, a.ai_addr, a.ai_addrlen) != 0 || listen(fd, 1) != 0)) {
                error = "listen on " + address + ": " + strerror(errno);
                close(fd);
                fd = -1;
            }
            return fd;
        });
    if (listener < 0) return -1;
    if (isatty(STDERR_FILENO))
        fprintf(stderr, "kestor: waiting for a caller on %s\n", address.c_str());
    int fd;
    while ((fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd < 0) error = "accept on " + address + ": " + strerror(errno);
    close(listener);
    if (fd >= 0) NoDelay(fd);
    return fd;
}

bool ParseNumber(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = atoi(text.c_str());
    return value >= low && value <= high;
}

// Socket lines speak telnet unless raw is asked for; stdio and tty: never.
std::unique_ptr<DescriptorLine> OpenDescriptorLine(const std::string& setting, bool raw,
                                                   std::string& error) {
    std::string rest;
    auto starts = [&](const char* prefix) {
        std::string p(prefix);
        if (setting.compare(0, p.size(), p) != 0) return false;
        rest = setting.substr(p.size());
        return true;
    };
    if (setting == "stdio") {
        standardIoIsLine = true;
        return std::make_unique<DescriptorLine>(STDIN_FILENO, STDOUT_FILENO, false);
    }
    if (starts("fd:")) {
        int fd;
        int flags;
        if (!ParseNumber(rest, 0, 1 << 20, fd) || (flags = fcntl(fd, F_GETFD)) < 0) {
            error = "fd:" + rest + ": no such open descriptor";
            return nullptr;
        }
        // The caller's descriptor stays the door's: no program the sysop
        // starts from the shell inherits it. The flag is the door's own
        // descriptor's; the BBS's copy keeps its own.
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        return std::make_unique<DescriptorLine>(fd, fd, false,
                                                raw ? Protocol::kRaw : Protocol::kTelnetAnswering);
    }
    if (starts("tty:")) {
        int fd = open(rest.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = "tty:" + rest + ": " + strerror(errno);
            return nullptr;
        }
        return std::make_unique<DescriptorLine>(fd, fd, true);
    }
    int fd = -1;
    Protocol protocol = Protocol::kTelnetAnswering;
    if (starts("connect:")) {
        fd = Connect(rest, error);
    } else if (starts("listen:")) {
        fd = Listen(rest, error);
        protocol = Protocol::kTelnetOffering;
    } else {
        error = "'" + setting + "' is none of listen:, connect:, fd:, tty:, stdio";
        return nullptr;
    }
    if (fd < 0) return nullptr;
    return std::make_unique<DescriptorLine>(fd, fd, true, raw ? Protocol::kRaw : protocol);
}

}  // namespace

namespace Host {

bool ConfigureLine(int port, const std::string& setting, std::string& error) {
    if (port < 1 || port > Uart::kComPortCount) {
        error = "there is no COM" + std::to_string(port);
        return false;
    }
    std::istringstream words(setting);
    std::string line, option;
    words >> line;
    int irq = Uart::kComPorts[port - 1].irq;
    bool raw = false;
    bool paced = false;
    bool fossil = false;
    while (words >> option) {
        if (option == "raw") {
            raw = true;
        } else if (option == "paced") {
            paced = true;
        } else if (option == "fossil") {
            fossil = true;
        } else if (option.compare(0, 4, "irq:") != 0 ||
                   !ParseNumber(option.substr(4), 0, Pic::kLineCount - 1, irq)) {
            error = "'" + option + "' is no option (irq:0 .. irq:15, raw, paced, fossil)";
            return false;
        }
    }
    std::unique_ptr<DescriptorLine> opened = OpenDescriptorLine(line, raw, error);
    if (!opened) return false;
    opened->SetPaced(paced);
    if (fossil) {
        SetSerialLine(port, nullptr);
        SetFossilLine(port, std::move(opened));
    } else {
        SetFossilLine(port, nullptr);
        SetSerialLine(port, std::move(opened));
    }
    SetUartIrq(port, static_cast<uint8_t>(irq));
    return true;
}

void ConfigureLinesFromEnvironment() {
    for (int port = 1; port <= Uart::kComPortCount; ++port) {
        std::string name = "KESTOR_COM" + std::to_string(port);
        const char* setting = getenv(name.c_str());
        if (setting == nullptr || *setting == '\0') continue;
        std::string error;
        if (!ConfigureLine(port, setting, error)) {
            fprintf(stderr, "kestor: %s: %s\n", name.c_str(), error.c_str());
            exit(1);
        }
    }
}

bool StandardIoIsLine() {
    return standardIoIsLine;
}

bool LinesBeforeSleep(std::vector<pollfd>& fds) {
    bool anyKeyWaiting = false;
    for (int port = 1; port <= Uart::kComPortCount; ++port) {
        auto* line = dynamic_cast<DescriptorLine*>(GetSerialLine(port));
        if (line == nullptr) continue;
        bool keyWaiting = false;
        int fd = line->BeforeSleep(keyWaiting);
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        anyKeyWaiting |= keyWaiting;
    }
    return anyKeyWaiting;
}

size_t LineOutputWaiting(int port) {
    auto* line = dynamic_cast<DescriptorLine*>(GetSerialLine(port));
    return line != nullptr ? line->PendingOutput() : 0;
}

}  // namespace Host

// A socket handle that is open becomes COM1's line. A board that shares no
// socket writes a handle that is none (often -1 every time) and gives the
// caller another way, which KESTOR_COM1 names; only without it the door stops.
int16_t HandedOverPort(bool socket, int32_t handle) {
    constexpr int kCallerPort = 1;
    if (!socket) return kCallerPort;
    std::string error = "the drop file names a telnet caller but no socket handle";
    if (handle != kNoHandle) {
        if (Host::ConfigureLine(kCallerPort, "fd:" + std::to_string(handle), error)) {
            return kCallerPort;
        }
        error = "the drop file's socket handle: " + error;
    }
    if (Host::GetSerialLine(kCallerPort) != nullptr) return kCallerPort;
    Host::StartFault(error + "; set KESTOR_COM1 to the caller's line (such as KESTOR_COM1=stdio)");
}

void CheckCallerLine(int16_t port) {
    if (port < 1 || port > Uart::kComPortCount || Host::GetSerialLine(port) != nullptr) return;
    std::string name = "KESTOR_COM" + std::to_string(port);
    Host::StartFault("the caller is on COM" + std::to_string(port) + ", which has no line: set " +
                     name + " (such as " + name + "=fd:3, the caller's socket)");
}
