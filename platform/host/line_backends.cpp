// The host's serial lines from the environment: the descriptor each
// KESTOR_COMn setting names (descriptor_line.h), opened and put behind its
// port's UART or the board's FOSSIL driver.
#include "platform/host/line_backends.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/host/board.h"
#include "platform/host/console_server.h"
#include "platform/host/descriptor_line.h"
#include "platform/host/host.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"

namespace {

using Host::DescriptorLine;
using Host::Protocol;

bool standardIoIsLine = false;
// The setting of each port's line, as the console's listing names it.
std::string lineSettings[Uart::kComPortCount];
// KESTOR_COM1=handle: COM1's line is the socket whose handle the drop file
// names, with these options (each after a blank).
constexpr const char* kHandleLine = "handle";
bool handleLine = false;
std::string handleOptions;

// "HOST:PORT" with the host optional when allowed; the last colon splits.
bool SplitHostPort(const std::string& text, bool hostOptional, std::string& host,
                   std::string& port) {
    // Splitting at the last colon leaves the colons of an IPv6 address in the host: "[::1]:2323"
    // gives "[::1]" and "2323". With an optional host, text without a colon, such as "2323", is
    // the port alone.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        if (!hostOptional) return false;
        host.clear();
        port = text;
    } else {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // getaddrinfo takes an IPv6 address without its brackets, so "[::1]" becomes "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Only an empty port is refused here; an empty host, as in ":2323", passes and reaches
    // Resolve.
    return !port.empty();
}

// On success found holds a list that the caller must release with freeaddrinfo; on failure error
// holds the reason and there is nothing to release.
bool Resolve(const std::string& host, const std::string& port, bool passive, addrinfo*& found,
             std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With no host, AI_PASSIVE makes getaddrinfo return the wildcard address, which listens on all
    // interfaces; without the flag it returns the loopback address.
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    int status = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) error = host + ":" + port + ": " + gai_strerror(status);
    return status == 0;
}

// Turns off the delay that TCP puts on small writes, so that single typed or echoed bytes go out
// at once. The result is ignored because the connection works without it too.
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
    // Addresses are tried in the resolver's order until one gives a socket. A failed try may leave
    // its reason in error although a later one succeeds, so callers must judge by the returned
    // descriptor and not by error.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) fd = open(*a);
    freeaddrinfo(found);
    return fd;
}

int Connect(const std::string& address, std::string& error) {
    int fd = SocketFor(address, false, "connect: wants HOST:PORT", error, [&](const addrinfo& a) {
        int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
        if (fd >= 0 && connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
            // The reason is taken before close, which may change errno.
            error = "connect to " + address + ": " + strerror(errno);
            close(fd);
            fd = -1;
        }
        return fd;
    });
    if (fd >= 0) NoDelay(fd);
    return fd;
}

// Waits for one caller and keeps only that connection; a termination signal
// ends the program from the wait.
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
        Host::EndOnSignal();
    }
    if (fd < 0) error = "accept on " + address + ": " + strerror(errno);
    close(listener);
    if (fd >= 0) NoDelay(fd);
    return fd;
}

bool ParseNumber(const std::string& text, int low, int high, int& value) {
    // At most nine digits, so the largest value, 999999999, fits an int and atoi cannot overflow.
    // Signs and blanks fail the digit test below, so "-1" is no number.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = atoi(text.c_str());
    return value >= low && value <= high;
}

// Socket lines speak telnet unless raw is asked for; stdio and tty: never.
std::unique_ptr<DescriptorLine> OpenSettingLine(const std::string& setting, bool raw,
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
        return Host::OpenDescriptorLine(STDIN_FILENO, STDOUT_FILENO, false, Protocol::kRaw);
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
        return Host::OpenDescriptorLine(fd, fd, false,
                                        raw ? Protocol::kRaw : Protocol::kTelnetAnswering);
    }
    if (starts("tty:")) {
        int fd = open(rest.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = "tty:" + rest + ": " + strerror(errno);
            return nullptr;
        }
        return Host::OpenDescriptorLine(fd, fd, true, Protocol::kRaw);
    }
    int fd = -1;
    Protocol protocol = Protocol::kTelnetAnswering;
    if (starts("connect:")) {
        fd = Connect(rest, error);
    } else if (starts("listen:")) {
        fd = Listen(rest, error);
        protocol = Protocol::kTelnetOffering;
    } else {
        error = "'" + setting + "' is none of listen:, connect:, fd:, tty:, stdio, handle";
        return nullptr;
    }
    if (fd < 0) return nullptr;
    return Host::NewSocketLine(fd, fd, true, raw ? Protocol::kRaw : protocol);
}

}  // namespace

namespace Host {

bool ConfigureLine(int port, const std::string& setting, std::string& error) {
    if (port < 1 || port > Uart::kComPortCount) {
        error = "there is no COM" + std::to_string(port);
        return false;
    }
    // Split at any white space; a string stream would do it too, but
    // building one sets up the C++ locale at every start.
    std::vector<std::string> words = Words(setting, " \t\n\r\v\f");
    std::string line = words.empty() ? std::string() : words[0];
    int irq = Uart::kComPorts[port - 1].irq;
    bool raw = false;
    bool paced = false;
    bool fossil = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& option = words[i];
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
    if (line == kHandleLine) {
        if (port != 1) {
            error = "handle: only COM1 takes the drop file's socket handle";
            return false;
        }
        handleLine = true;
        handleOptions = setting.substr(setting.find(kHandleLine) + strlen(kHandleLine));
        lineSettings[port - 1] = setting;
        return true;
    }
    std::unique_ptr<DescriptorLine> opened = OpenSettingLine(line, raw, error);
    if (!opened) return false;
    Board& board = TheBoard();
    lineSettings[port - 1] = setting;
    opened->SetPaced(paced);
    if (fossil) {
        board.Uart(port).SetLine(nullptr);
        board.Fossil().SetLine(port, std::move(opened));
    } else {
        board.Fossil().SetLine(port, nullptr);
        board.Uart(port).SetLine(std::move(opened));
    }
    board.Uart(port).SetIrq(static_cast<uint8_t>(irq));
    return true;
}

void ResetHandleLine() {
    handleLine = false;
    handleOptions.clear();
}

void ConfigureLinesFromEnvironment() {
    for (int port = 1; port <= Uart::kComPortCount; ++port) {
        std::string name = "KESTOR_COM" + std::to_string(port);
        const char* setting = getenv(name.c_str());
        if (setting == nullptr || *setting == '\0') continue;
        std::string error;
        if (!ConfigureLine(port, setting, error)) {
            EndOnSignal();  // a call out cut short by a signal is no wrong setting
            fprintf(stderr, "kestor: %s: %s\n", name.c_str(), error.c_str());
            exit(1);
        }
    }
}

bool StandardIoIsLine() {
    return standardIoIsLine;
}

}  // namespace Host

// A socket handle that is open becomes COM1's line, with the options of
// KESTOR_COM1=handle when that is set (raw for a board that has taken telnet
// off already). A board that shares no socket writes a handle that is none
// (often -1 every time) and gives the caller another way, which KESTOR_COM1
// names; only without it the door stops.
int16_t HandedOverPort(bool socket, int32_t handle) {
    constexpr int kCallerPort = 1;
    if (!socket) return kCallerPort;
    std::string error = "the drop file names a telnet caller but no socket handle";
    if (handle != kNoHandle) {
        std::string setting = "fd:" + std::to_string(handle) + handleOptions;
        if (Host::ConfigureLine(kCallerPort, setting, error)) {
            return kCallerPort;
        }
        error = "the drop file's socket handle: " + error;
    }
    if (Host::TheBoard().Line(kCallerPort) != nullptr) return kCallerPort;
    Host::StartFault(error + "; set KESTOR_COM1 to the caller's line (such as KESTOR_COM1=stdio)");
}

int16_t LocalCallerPort() {
    constexpr int kCallerPort = 1;
    return Host::TheBoard().Line(kCallerPort) != nullptr ? kCallerPort : 0;
}

void CheckCallerLine(int16_t port) {
    if (port < 1 || port > Uart::kComPortCount) return;
    if (Host::TheBoard().Line(port) != nullptr) {
        Host::SetConsoleLine("COM" + std::to_string(port) + " " + lineSettings[port - 1]);
        return;
    }
    std::string name = "KESTOR_COM" + std::to_string(port);
    std::string fault = "the caller is on COM" + std::to_string(port) + ", which has no line: ";
    if (port == 1 && handleLine) {
        Host::StartFault(fault + "KESTOR_COM1=handle takes the socket of a DOOR32.SYS of comm " +
                         "type 2 only; set it to the caller's line (such as KESTOR_COM1=fd:3)");
    }
    Host::StartFault(fault + "set " + name + " (such as " + name + "=fd:3, the caller's socket)");
}
