// The door's side of the sysop's console (console_server.h): the socket, the
// watchers, and the door's account of itself (AnnounceCaller and
// AnnounceActivity).
#include "platform/host/console_server.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/board.h"
#include "platform/host/console_protocol.h"
#include "platform/host/keyboard.h"
#include "platform/host/surroundings.h"
#include "platform/host/video.h"

namespace {

// Watchers at once; one more is refused.
constexpr size_t kMaxWatchers = 16;
// What one serve reads of one watcher or of the shell's terminal, so that
// no stream holds the door between two checkpoints.
constexpr size_t kReadBytes = 4096;
// A watcher's output waiting to be sent: the shell's output stops being read
// beyond it, and a screen is only queued behind nothing, so that a watcher
// that does not read costs the door no more than this and its latest screen.
constexpr size_t kMaxPendingOutput = 65536;
// Keys waiting for the door beyond which no watcher's keys are read.
constexpr size_t kMaxPendingKeys = 256;
// The sysop's typing waiting for the shell's terminal; more is dropped.
constexpr size_t kMaxShellInput = 4096;
// Sockets tried for one node: node1, node1-2 .. node1-999.
constexpr int kMaxSocketsPerNode = 999;
// The longest terminal type taken from a watcher.
constexpr size_t kMaxTermLength = 64;

struct Watcher {
    int id = 0;
    int fd = -1;
    Host::MessageReader in;
    std::string out;
    size_t outAt = 0;
    uint64_t sentGeneration = 0;
    // Refused: what is queued goes out, then the watcher is dropped.
    bool closing = false;
    unsigned short rows = 0;
    unsigned short columns = 0;
    std::string term;

    bool Pending() const { return outAt < out.size(); }
    size_t PendingBytes() const { return out.size() - outAt; }
};

struct Server {
    int listenFd = -1;
    std::string path;
    ino_t inode = 0;
    std::vector<Watcher> watchers;
    int nextId = 1;
    // The main loop iterated since the last serve.
    bool due = true;
    // The screen as last taken, and how often it changed.
    uint8_t screen[Host::kScreenBytes] = {};
    uint64_t generation = 0;
    int shellWatcher = -1;
    int shellMaster = -1;
    std::string shellInput;
};

Server server;

// What the door said of itself; kept apart from the server, as the door
// says it before the socket is there.
int node = 0;
std::string caller;
std::string line = "local";
time_t startedAt = time(nullptr);
DoorActivity activity = DoorActivity::kStarting;

Watcher* FindWatcher(int id) {
    for (Watcher& watcher : server.watchers) {
        if (watcher.id == id) return &watcher;
    }
    return nullptr;
}

std::string InfoText() {
    return "node=" + std::to_string(node) + "\ncaller=" + caller +
           "\nactivity=" + Host::ActivityName(static_cast<uint8_t>(activity)) +
           "\nstarted=" + std::to_string(static_cast<long long>(startedAt)) + "\nline=" + line +
           "\npid=" + std::to_string(getpid()) + "\n";
}

// The local screen as a screen message; a change from the last one taken
// counts as a new screen for every watcher.
void TakeScreen() {
    uint8_t now[Host::kScreenBytes];
    memcpy(now, Host::VideoBytes(Host::ActiveVideoSegment()), Host::kVideoBytes);
    uint8_t column, row;
    GetCursorPos(column, row);
    uint8_t flags = (GetCursorShape() & kHiddenCursorShape) ? 0 : Host::kScreenCursorVisible;
    if (Host::MonoMode()) flags |= Host::kScreenMono;
    now[Host::kVideoBytes] = column;
    now[Host::kVideoBytes + 1] = row;
    now[Host::kVideoBytes + 2] = flags;
    now[Host::kVideoBytes + 3] = static_cast<uint8_t>(activity);
    if (server.generation != 0 && memcmp(now, server.screen, sizeof now) == 0) return;
    memcpy(server.screen, now, sizeof now);
    ++server.generation;
}

// Queues the screen last taken for a watcher that has not had it yet.
void QueueScreen(Watcher& watcher) {
    if (watcher.sentGeneration == server.generation) return;
    Host::AppendMessage(watcher.out, Host::ConsoleMessage::kScreen, server.screen,
                        sizeof server.screen);
    watcher.sentGeneration = server.generation;
}

void CloseShellMaster() {
    if (server.shellMaster >= 0) close(server.shellMaster);
    server.shellMaster = -1;
    server.shellInput.clear();
}

void DropWatcher(size_t at) {
    if (server.watchers[at].id == server.shellWatcher) {
        server.shellWatcher = -1;
        CloseShellMaster();
    }
    close(server.watchers[at].fd);
    server.watchers.erase(server.watchers.begin() + static_cast<ptrdiff_t>(at));
}

bool IsShellWatcher(const Watcher& watcher) {
    return watcher.id == server.shellWatcher;
}

// A terminal type is passed on to the shell only as letters, digits and
// the few signs terminal names use.
bool SaneTerm(const std::string& term) {
    if (term.empty() || term.size() > kMaxTermLength) return false;
    for (char c : term) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.' || c == '+';
        if (!ok) return false;
    }
    return true;
}

void SetShellWindow(const Watcher& watcher) {
    if (server.shellMaster < 0 || watcher.rows == 0 || watcher.columns == 0) return;
    winsize size{};
    size.ws_row = watcher.rows;
    size.ws_col = watcher.columns;
    ioctl(server.shellMaster, TIOCSWINSZ, &size);
}

// One message of a watcher: keys for the door, typing for the shell, the
// watcher's terminal. Anything else is ignored.
void TakeMessage(Watcher& watcher, uint8_t type, const std::string& payload) {
    if (watcher.closing) return;
    switch (type) {
        case Host::ConsoleMessage::kKeys:
            if (!IsShellWatcher(watcher)) Host::PushKeysFrom(watcher.id, payload);
            break;
        case Host::ConsoleMessage::kShellInput:
            if (IsShellWatcher(watcher) && server.shellInput.size() < kMaxShellInput) {
                server.shellInput.append(payload, 0, kMaxShellInput - server.shellInput.size());
            }
            break;
        case Host::ConsoleMessage::kWindow:
            if (payload.size() == 4) {
                const uint8_t* p = reinterpret_cast<const uint8_t*>(payload.data());
                watcher.rows = static_cast<unsigned short>(p[0] | p[1] << 8);
                watcher.columns = static_cast<unsigned short>(p[2] | p[3] << 8);
                if (IsShellWatcher(watcher)) SetShellWindow(watcher);
            }
            break;
        case Host::ConsoleMessage::kTerm:
            if (SaneTerm(payload)) watcher.term = payload;
            break;
        default:
            break;
    }
}

// Reads what one watcher sent, at most kReadBytes; false when the watcher
// is gone or broke the stream.
bool ReadWatcher(Watcher& watcher) {
    char buffer[kReadBytes];
    ssize_t n = read(watcher.fd, buffer, sizeof buffer);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    watcher.in.Feed(buffer, static_cast<size_t>(n));
    uint8_t type;
    std::string payload;
    while (watcher.in.Next(type, payload)) TakeMessage(watcher, type, payload);
    return !watcher.in.Broken();
}

// Sends what is queued as far as the socket takes it; false when the
// watcher is gone.
bool FlushWatcher(Watcher& watcher) {
    while (watcher.Pending()) {
        ssize_t n = send(watcher.fd, watcher.out.data() + watcher.outAt, watcher.PendingBytes(),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        watcher.outAt += static_cast<size_t>(n);
    }
    watcher.out.clear();
    watcher.outAt = 0;
    return !watcher.closing;
}

// Only the door's own user, or root, may watch; anyone else hears why and
// is dropped. Beyond kMaxWatchers a watcher is refused as well.
void AcceptWatchers() {
    for (;;) {
        int fd = accept4(server.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        Watcher watcher;
        watcher.id = server.nextId++;
        watcher.fd = fd;
        ucred peer{};
        socklen_t size = sizeof peer;
        bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
        if (!known || (peer.uid != geteuid() && peer.uid != 0)) {
            Host::AppendMessage(watcher.out, Host::ConsoleMessage::kRefused,
                                "not yours: only the door's own user or root may watch it");
            watcher.closing = true;
        } else if (server.watchers.size() >= kMaxWatchers) {
            Host::AppendMessage(watcher.out, Host::ConsoleMessage::kRefused,
                                "the door has as many watchers as it takes");
            watcher.closing = true;
        } else {
            Host::AppendMessage(watcher.out, Host::ConsoleMessage::kInfo, InfoText());
        }
        server.watchers.push_back(std::move(watcher));
    }
}

// The shell's output goes to its watcher while the watcher keeps up; the
// sysop's typing goes to the shell's terminal.
void ServeShell() {
    Watcher* watcher = FindWatcher(server.shellWatcher);
    if (watcher == nullptr || server.shellMaster < 0) return;
    if (watcher->PendingBytes() < kMaxPendingOutput) {
        char buffer[kReadBytes];
        ssize_t n = read(server.shellMaster, buffer, sizeof buffer);
        if (n > 0) {
            Host::AppendMessage(watcher->out, Host::ConsoleMessage::kShellOutput, buffer,
                                static_cast<size_t>(n));
        }
    }
    if (!server.shellInput.empty()) {
        ssize_t n = write(server.shellMaster, server.shellInput.data(), server.shellInput.size());
        if (n > 0) server.shellInput.erase(0, static_cast<size_t>(n));
    }
}

bool MayReadWatchers() {
    return Host::PendingKeys() < kMaxPendingKeys;
}

// The descriptors of the console and what each should wake for.
void AddDescriptors(Host::MainLoop::PollSet& set) {
    set.Add(server.listenFd, POLLIN);
    short in = MayReadWatchers() ? POLLIN : 0;
    for (const Watcher& watcher : server.watchers) {
        set.Add(watcher.fd, static_cast<short>(in | (watcher.Pending() ? POLLOUT : 0)));
    }
    if (server.shellMaster >= 0) {
        Watcher* watcher = FindWatcher(server.shellWatcher);
        short events = 0;
        if (watcher != nullptr && watcher->PendingBytes() < kMaxPendingOutput) events |= POLLIN;
        if (!server.shellInput.empty()) events |= POLLOUT;
        set.Add(server.shellMaster, events);
    }
}

// One round of serving: new watchers, what the watchers sent, the shell,
// the screen for each watcher that has sent all it had, and the sending.
void Serve() {
    if (server.listenFd < 0) return;
    server.due = false;
    AcceptWatchers();
    bool mayRead = MayReadWatchers();
    for (size_t at = 0; at < server.watchers.size();) {
        if (mayRead && !ReadWatcher(server.watchers[at])) {
            DropWatcher(at);
        } else {
            ++at;
        }
    }
    ServeShell();
    TakeScreen();
    for (size_t at = 0; at < server.watchers.size();) {
        Watcher& watcher = server.watchers[at];
        bool going = FlushWatcher(watcher);
        if (going && !watcher.Pending() && !IsShellWatcher(watcher) &&
            watcher.sentGeneration != server.generation) {
            QueueScreen(watcher);
            going = FlushWatcher(watcher);
        }
        if (!going) {
            DropWatcher(at);
        } else {
            ++at;
        }
    }
}

// A socket that refuses a connection has no door behind it any more.
bool StaleSocket(const sockaddr_un& address) {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    bool stale = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                 errno == ECONNREFUSED;
    close(probe);
    return stale;
}

// Binds the socket to the name; a stale socket of the same name is
// replaced. False when another door serves the name (or it cannot be had).
bool BindName(int fd, const std::string& path) {
    sockaddr_un address;
    if (!Host::SocketAddress(path, address)) return false;
    const sockaddr* at = reinterpret_cast<const sockaddr*>(&address);
    if (bind(fd, at, sizeof address) == 0) return true;
    if (errno != EADDRINUSE || !StaleSocket(address)) return false;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    unlink(path.c_str());
    return bind(fd, at, sizeof address) == 0;
}

// The node's socket name for the nth door that serves it.
std::string NodeSocketName(const std::string& base, int n) {
    return n == 1 ? base : base + "-" + std::to_string(n);
}

// The console as the main loop watches it while it serves: its listening
// socket, its watchers and a shell's terminal. It is served at the first
// checkpoint after an iteration and around every sleep; a watcher's key
// that came just before the sleep ends it at once.
class ConsoleHandler final : public Host::MainLoop::Handler {
  public:
    void Iterated() override { server.due = true; }
    void BeforeSleep(Host::MainLoop::PollSet& set) override {
        size_t before = Host::PendingKeys();
        Serve();
        AddDescriptors(set);
        if (Host::PendingKeys() > before) set.Bound(0);
    }
    void AfterSleep(const Host::MainLoop::PollSet&) override { Serve(); }
};

ConsoleHandler consoleHandler;

void CloseServer() {
    Host::TheBoard().Loop().Unregister(consoleHandler);
    for (Watcher& watcher : server.watchers) close(watcher.fd);
    CloseShellMaster();
    if (server.listenFd >= 0) close(server.listenFd);
    server = Server();
}

}  // namespace

namespace Host {

std::string ConsoleDirectoryOf(uid_t user) {
    if (user == 0) return "/run/kestor";
    return "/tmp/kestor-" + std::to_string(user);
}

std::string ConsoleDirectory() {
    const char* setting = getenv("KESTOR_CONSOLE");
    if (setting != nullptr && *setting != '\0') {
        return strcmp(setting, "off") == 0 ? std::string() : std::string(setting);
    }
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') return std::string(runtime) + "/kestor";
    return ConsoleDirectoryOf(geteuid());
}

std::string PrepareConsoleDirectory(const std::string& directory) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return directory + ": cannot be made (" + strerror(errno) + ")";
    }
    struct stat info;
    if (lstat(directory.c_str(), &info) != 0) return directory + ": " + strerror(errno);
    if (!S_ISDIR(info.st_mode)) return directory + " is no directory";
    if (info.st_uid != geteuid()) return directory + " belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return directory + " may be written by others";
    return std::string();
}

bool ConsoleServerStart(const std::string& directory, int nodeNumber, std::string& error) {
    CloseServer();
    error = PrepareConsoleDirectory(directory);
    if (!error.empty()) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = strerror(errno);
        return false;
    }
    std::string base = directory + "/node" + std::to_string(nodeNumber < 0 ? 0 : nodeNumber);
    sockaddr_un longest;
    if (!SocketAddress(NodeSocketName(base, kMaxSocketsPerNode), longest)) {
        close(fd);
        error = directory + ": the name is too long for a socket";
        return false;
    }
    // The socket is made with no access for others, before it can be
    // reached at all.
    mode_t mask = umask(0077);
    std::string path;
    for (int n = 1; n <= kMaxSocketsPerNode && path.empty(); ++n) {
        std::string name = NodeSocketName(base, n);
        if (BindName(fd, name)) path = name;
    }
    umask(mask);
    struct stat info;
    if (path.empty() || listen(fd, SOMAXCONN) != 0 || stat(path.c_str(), &info) != 0) {
        error = path.empty() ? base + ": every name of the node is taken" : strerror(errno);
        if (!path.empty()) unlink(path.c_str());
        close(fd);
        return false;
    }
    server.listenFd = fd;
    server.path = path;
    server.inode = info.st_ino;
    TheBoard().Loop().Register(consoleHandler);
    return true;
}

bool ConsoleServing() {
    return server.listenFd >= 0;
}

const std::string& ConsoleSocketPath() {
    return server.path;
}

void SetConsoleCaller(int nodeNumber, const std::string& name) {
    node = nodeNumber;
    caller = name;
}

void SetConsoleLine(const std::string& description) {
    line = description;
}

void ConsoleServerCheckpoint() {
    if (server.listenFd >= 0 && server.due) Serve();
}

void ConsoleServerWait(int ms) {
    MainLoop::PollSet set(0);
    if (server.listenFd >= 0) {
        Serve();
        AddDescriptors(set);
    }
    poll(set.Fds().data(), set.Fds().size(), ms);
    Serve();
}

void ConsoleServerBeep() {
    for (Watcher& watcher : server.watchers) {
        if (!watcher.closing && !IsShellWatcher(watcher)) {
            AppendMessage(watcher.out, ConsoleMessage::kBeep, "", 0);
        }
    }
}

// The last words go only to a watcher that has taken all before them, and
// only as far as its socket takes them at once: a watcher that does not
// read never holds the door's end.
void ConsoleServerEnd(const std::string& how) {
    if (server.listenFd < 0) return;
    TakeScreen();
    for (Watcher& watcher : server.watchers) {
        if (watcher.closing || !FlushWatcher(watcher) || watcher.Pending()) continue;
        QueueScreen(watcher);
        AppendMessage(watcher.out, ConsoleMessage::kEnded, how);
        FlushWatcher(watcher);
    }
    struct stat info;
    if (stat(server.path.c_str(), &info) == 0 && info.st_ino == server.inode) {
        unlink(server.path.c_str());
    }
    CloseServer();
}

int ConsoleShellWatcher() {
    int source = LastKeySource();
    Watcher* watcher = source > 0 ? FindWatcher(source) : nullptr;
    return watcher != nullptr && !watcher->closing ? source : -1;
}

void ConsoleWatcherTerminal(int id, unsigned short& rows, unsigned short& columns,
                            std::string& term) {
    Watcher* watcher = FindWatcher(id);
    rows = watcher != nullptr ? watcher->rows : 0;
    columns = watcher != nullptr ? watcher->columns : 0;
    term = watcher != nullptr ? watcher->term : std::string();
}

void ConsoleShellBegin(int id, int master) {
    Watcher* watcher = FindWatcher(id);
    if (watcher == nullptr) {
        close(master);
        return;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // The watcher sees the door's notice before the shell takes over.
    TakeScreen();
    QueueScreen(*watcher);
    server.shellWatcher = id;
    server.shellMaster = master;
    SetShellWindow(*watcher);
    const uint8_t begins = 1;
    AppendMessage(watcher->out, ConsoleMessage::kShell, &begins, 1);
    FlushWatcher(*watcher);
}

// What the shell wrote last still goes to its watcher before the door's
// screen comes back.
void ConsoleShellEnd() {
    Watcher* watcher = FindWatcher(server.shellWatcher);
    if (watcher != nullptr && server.shellMaster >= 0) ServeShell();
    CloseShellMaster();
    server.shellWatcher = -1;
    if (watcher == nullptr) return;
    const uint8_t ends = 0;
    AppendMessage(watcher->out, ConsoleMessage::kShell, &ends, 1);
    watcher->sentGeneration = 0;
    FlushWatcher(*watcher);
}

void ConsoleServerReset() {
    CloseServer();
    node = 0;
    caller.clear();
    line = "local";
    startedAt = time(nullptr);
    activity = DoorActivity::kStarting;
}

}  // namespace Host

// The console is offered once the door knows its node (surroundings.h): the
// Linux program serves it, the tests do not.
void AnnounceCaller(int16_t nodeNumber, StrRef name) {
    Host::SetConsoleCaller(nodeNumber, std::string(name.text, name.len));
    Host::OfferConsole(nodeNumber);
}

DoorActivity AnnounceActivity(DoorActivity now) {
    DoorActivity before = activity;
    activity = now;
    return before;
}
