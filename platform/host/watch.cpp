// The watcher (watch.h): the listing of the doors, and the attach that shows
// a door's screen through the console renderer (console.h), as the door's
// own terminal would show it.
#include "platform/host/watch.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/console.h"
#include "platform/host/console_protocol.h"
#include "platform/host/console_server.h"
#include "platform/host/cp437.h"
#include "platform/host/keys.h"
#include "platform/host/video.h"

namespace {

// How long a door may take to answer a new watcher.
constexpr int kAnswerMs = 2000;
// How long the rest of a started escape or UTF-8 sequence may take to come.
constexpr int kSequenceWaitMs = 25;

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stopRequested = 0;

void NoteResize(int) {
    resized = 1;
}

void NoteStop(int) {
    stopRequested = 1;
}

void Say(const std::string& text) {
    fprintf(stderr, "kestor: %s\n", text.c_str());
}

// Connects to a door's socket; -1 with the reason in words when it cannot.
int Connect(const std::string& path, std::string& why) {
    sockaddr_un address;
    if (!Host::SocketAddress(path, address)) {
        why = path + ": the name is too long for a socket";
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = strerror(errno);
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    int error = errno;
    close(fd);
    if (error == ENOENT) {
        why = "no door serves " + path;
    } else if (error == ECONNREFUSED) {
        why = "the door of " + path + " has ended";
    } else if (error == EACCES || error == EPERM) {
        why = "not yours: " + path + " belongs to another user";
    } else {
        why = path + ": " + strerror(error);
    }
    return -1;
}

// Reads until one whole message has come, or the time is up; false when
// the door closed or took too long.
bool ReadMessage(int fd, Host::MessageReader& reader, uint8_t& type, std::string& payload,
                 int timeoutMs) {
    while (!reader.Next(type, payload)) {
        if (reader.Broken()) return false;
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, timeoutMs) <= 0) return false;
        char buffer[8192];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        reader.Feed(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool SendMessage(int fd, uint8_t type, const void* payload, size_t count) {
    std::string out;
    Host::AppendMessage(out, type, payload, count);
    size_t at = 0;
    while (at < out.size()) {
        ssize_t n = send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

bool SendWindow(int fd) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return true;
    uint8_t payload[4] = {static_cast<uint8_t>(size.ws_row), static_cast<uint8_t>(size.ws_row >> 8),
                          static_cast<uint8_t>(size.ws_col),
                          static_cast<uint8_t>(size.ws_col >> 8)};
    return SendMessage(fd, Host::ConsoleMessage::kWindow, payload, sizeof payload);
}

std::string TimeOn(const std::string& started) {
    long long since = time(nullptr) - atoll(started.c_str());
    if (since < 0) since = 0;
    char text[32];
    snprintf(text, sizeof text, "%lld:%02lld:%02lld", since / 3600, since / 60 % 60, since % 60);
    return text;
}

// ---- The listing -----------------------------------------------------------

// The directories whose doors this user may watch: his own, and for root
// every user's of the default places.
std::vector<std::string> WatchableDirectories() {
    std::vector<std::string> directories;
    std::string own = Host::ConsoleDirectory();
    if (!own.empty()) directories.push_back(own);
    if (geteuid() != 0) return directories;
    const char* places[] = {"/tmp", "/run/user"};
    for (const char* place : places) {
        DIR* dir = opendir(place);
        if (dir == nullptr) continue;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            std::string path;
            if (strcmp(place, "/tmp") == 0 && name.compare(0, 7, "kestor-") == 0) {
                path = std::string(place) + "/" + name;
            } else if (strcmp(place, "/run/user") == 0 && name[0] != '.') {
                path = std::string(place) + "/" + name + "/kestor";
            }
            if (!path.empty() && path != own) directories.push_back(path);
        }
        closedir(dir);
    }
    if (own != "/run/kestor") directories.push_back("/run/kestor");
    return directories;
}

std::vector<std::string> SocketsIn(const std::string& directory) {
    std::vector<std::string> sockets;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return sockets;
    while (dirent* entry = readdir(dir)) {
        std::string path = directory + "/" + entry->d_name;
        struct stat info;
        if (strncmp(entry->d_name, "node", 4) == 0 && lstat(path.c_str(), &info) == 0 &&
            S_ISSOCK(info.st_mode)) {
            sockets.push_back(path);
        }
    }
    closedir(dir);
    std::sort(sockets.begin(), sockets.end());
    return sockets;
}

int List() {
    int shown = 0;
    for (const std::string& directory : WatchableDirectories()) {
        for (const std::string& path : SocketsIn(directory)) {
            std::string why;
            int fd = Connect(path, why);
            if (fd < 0) continue;
            Host::MessageReader reader;
            uint8_t type = 0;
            std::string info;
            bool answered = ReadMessage(fd, reader, type, info, kAnswerMs);
            close(fd);
            if (!answered || type != Host::ConsoleMessage::kInfo) continue;
            if (shown++ == 0) {
                printf("%-5s %-24s %-14s %-9s %-18s %s\n", "NODE", "CALLER", "DOING", "TIME ON",
                       "LINE", "SOCKET");
            }
            printf("%-5s %-24s %-14s %-9s %-18s %s\n", Host::InfoValue(info, "node").c_str(),
                   Host::InfoValue(info, "caller").c_str(),
                   Host::InfoValue(info, "activity").c_str(),
                   TimeOn(Host::InfoValue(info, "started")).c_str(),
                   Host::InfoValue(info, "line").c_str(), path.c_str());
        }
    }
    if (shown == 0) {
        std::string directory = Host::ConsoleDirectory();
        printf("No door to watch%s.\n", directory.empty() ? "" : (" in " + directory).c_str());
    }
    return 0;
}

// ---- The attach ------------------------------------------------------------

// A node number names the node's socket in the console directory, a name
// without a slash another socket there (node1-2), anything else a path.
std::string SocketPath(const std::string& target) {
    if (target.find('/') != std::string::npos) return target;
    bool number = !target.empty() && target.find_first_not_of("0123456789") == std::string::npos;
    return Host::ConsoleDirectory() + "/" + (number ? "node" + target : target);
}

struct Attached {
    int fd = -1;
    Host::MessageReader reader;
    std::string info;
    uint8_t screen[Host::kScreenBytes] = {};
    bool haveScreen = false;
    bool inShell = false;
    bool detached = false;
    bool ended = false;
    std::string endedHow;
    std::vector<uint8_t> undecoded;
    termios rawMode{};
};

std::string Footer(const Attached& at) {
    uint8_t activity = at.screen[Host::kVideoBytes + 3];
    return " Node " + Host::InfoValue(at.info, "node") + "  " + Host::InfoValue(at.info, "caller") +
           "  " + Host::ActivityName(activity) + "  (Ctrl+] detaches)";
}

void Paint(Attached& at) {
    if (!at.haveScreen || at.inShell) return;
    const uint8_t* tail = at.screen + Host::kVideoBytes;
    Host::ScreenView view{at.screen, tail[0], tail[1], (tail[2] & Host::kScreenCursorVisible) != 0,
                          (tail[2] & Host::kScreenMono) != 0};
    Host::ConsolePaintView(view, Footer(at));
}

// The shell has this terminal: the curses screen is left as it stands, the
// terminal stays raw (the shell's own terminal does the line editing), and
// the cursor goes where the door's was, under its notice.
void EnterShell(Attached& at) {
    Host::ConsoleSuspend();
    tcsetattr(STDIN_FILENO, TCSANOW, &at.rawMode);
    const uint8_t* tail = at.screen + Host::kVideoBytes;
    printf("\033[0m\033[%d;%dH\033[J", tail[1] + 1, tail[0] + 1);
    fflush(stdout);
    at.inShell = true;
}

void LeaveShell(Attached& at) {
    at.inShell = false;
    Host::ConsoleResume();
    Host::ConsoleRepaintAll();
    Paint(at);
}

void TakeMessage(Attached& at, uint8_t type, const std::string& payload) {
    switch (type) {
        case Host::ConsoleMessage::kScreen:
            if (payload.size() != Host::kScreenBytes) break;
            memcpy(at.screen, payload.data(), Host::kScreenBytes);
            at.haveScreen = true;
            Paint(at);
            break;
        case Host::ConsoleMessage::kShell:
            if (payload == std::string(1, '\1') && !at.inShell) EnterShell(at);
            if (payload == std::string(1, '\0') && at.inShell) LeaveShell(at);
            break;
        case Host::ConsoleMessage::kShellOutput:
            if (at.inShell) {
                fwrite(payload.data(), 1, payload.size(), stdout);
                fflush(stdout);
            }
            break;
        case Host::ConsoleMessage::kBeep:
            if (!at.inShell) Host::ConsoleBeep();
            break;
        case Host::ConsoleMessage::kEnded:
            at.ended = true;
            at.endedHow = payload;
            break;
        default:
            break;
    }
}

// What the door sent; false once it has closed.
bool ReadDoor(Attached& at) {
    char buffer[8192];
    ssize_t n = read(at.fd, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    at.reader.Feed(buffer, static_cast<size_t>(n));
    uint8_t type;
    std::string payload;
    while (at.reader.Next(type, payload)) TakeMessage(at, type, payload);
    return !at.reader.Broken() && !at.ended;
}

// The sysop's typing: in the shell the bytes as they are, else decoded into
// PC keystrokes as the door's own terminal decodes them. The detach key
// stops both.
bool ReadSysop(Attached& at) {
    uint8_t buffer[4096];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && errno == EINTR;
    uint8_t* end = buffer + n;
    uint8_t* detach = std::find(buffer, end, Host::kDetachKey);
    if (detach != end) at.detached = true;
    if (at.inShell) {
        return SendMessage(at.fd, Host::ConsoleMessage::kShellInput, buffer,
                           static_cast<size_t>(detach - buffer)) &&
               !at.detached;
    }
    at.undecoded.insert(at.undecoded.end(), buffer, detach);
    std::vector<uint8_t> keys;
    size_t used = 0;
    while (used < at.undecoded.size()) {
        size_t step = Host::DecodeKey(&at.undecoded[used], at.undecoded.size() - used, false, keys);
        if (step == 0) {
            pollfd more{STDIN_FILENO, POLLIN, 0};
            if (!at.detached && poll(&more, 1, kSequenceWaitMs) > 0) break;
            step = Host::DecodeKey(&at.undecoded[used], at.undecoded.size() - used, true, keys);
        }
        used += step;
    }
    at.undecoded.erase(at.undecoded.begin(), at.undecoded.begin() + static_cast<ptrdiff_t>(used));
    bool sent =
        keys.empty() || SendMessage(at.fd, Host::ConsoleMessage::kKeys, keys.data(), keys.size());
    return sent && !at.detached;
}

void Resize(Attached& at) {
    resized = 0;
    SendWindow(at.fd);
    if (at.inShell) return;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) Host::ConsoleResize(size.ws_row, size.ws_col);
    Host::ConsoleRepaintAll();
    Paint(at);
}

// The door's last screen stays readable in the terminal, with how it ended.
void PrintLastScreen(const Attached& at) {
    if (at.haveScreen) {
        std::string text = Host::ScreenText(
            at.screen, (at.screen[Host::kVideoBytes + 2] & Host::kScreenMono) != 0, true);
        fwrite(text.data(), 1, text.size(), stdout);
    }
}

int Attach(const std::string& target) {
    if (Host::ConsoleDirectory().empty() && target.find('/') == std::string::npos) {
        Say("KESTOR_CONSOLE is off here: name the door's socket by its path");
        return 1;
    }
    std::string path = SocketPath(target);
    std::string why;
    Attached at;
    at.fd = Connect(path, why);
    if (at.fd < 0) {
        Say(why);
        return 1;
    }
    uint8_t type = 0;
    std::string first;
    if (!ReadMessage(at.fd, at.reader, type, first, kAnswerMs)) {
        Say("the door of " + path + " has just ended");
        return 1;
    }
    if (type == Host::ConsoleMessage::kRefused) {
        Say(first);
        return 1;
    }
    at.info = first;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        Say("--watch shows the door on a terminal: run it in one");
        return 1;
    }
    const char* term = getenv("TERM");
    if (term != nullptr) SendMessage(at.fd, Host::ConsoleMessage::kTerm, term, strlen(term));
    SendWindow(at.fd);
    tcgetattr(STDIN_FILENO, &at.rawMode);
    cfmakeraw(&at.rawMode);
    if (!Host::ConsoleStart()) {
        Say("this terminal cannot show the door's screen");
        return 1;
    }
    Host::ConsoleTakeAllKeys();
    // Without SA_RESTART the wait returns at a signal: a resize repaints, and
    // SIGTERM, SIGHUP or SIGINT detach with the terminal given back.
    struct sigaction action {};
    action.sa_handler = NoteResize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = NoteStop;
    for (int stop : {SIGTERM, SIGHUP, SIGINT}) sigaction(stop, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    bool going = true;
    // Messages that came with the first are taken before the first wait.
    uint8_t queuedType;
    std::string queued;
    while (at.reader.Next(queuedType, queued)) TakeMessage(at, queuedType, queued);
    while (going && !at.ended) {
        if (stopRequested) {
            at.detached = true;
            break;
        }
        if (resized) Resize(at);
        pollfd fds[2] = {{at.fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents != 0) going = ReadDoor(at);
        if (going && fds[1].revents != 0) going = ReadSysop(at);
    }
    if (at.inShell) Host::ConsoleResume();
    Host::ConsoleStop();
    std::string node = Host::InfoValue(at.info, "node");
    if (at.detached) {
        printf("Detached from node %s; the door goes on.\n", node.c_str());
        return 0;
    }
    PrintLastScreen(at);
    printf("Node %s: %s\n", node.c_str(),
           at.ended ? at.endedHow.c_str() : "the door closed the console.");
    return 0;
}

}  // namespace

namespace Host {

int Watch(const char* target) {
    return target == nullptr ? List() : Attach(target);
}

}  // namespace Host
