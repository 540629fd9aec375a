// The sysop's console: its messages however the stream is cut, and the
// door's side of the socket: the directory it accepts, the socket's name,
// what a watcher sees and types, and the bounds on a watcher who does not
// read or sends garbage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/board.h"
#include "platform/host/console_protocol.h"
#include "platform/host/console_server.h"
#include "platform/host/keyboard.h"
#include "platform/host/testing/testing.h"
#include "platform/services.h"

namespace {

using Host::AppendMessage;
using Host::MessageReader;
namespace Message = Host::ConsoleMessage;

struct Received {
    uint8_t type;
    std::string payload;
};

std::vector<Received> ReadAll(MessageReader& reader) {
    std::vector<Received> all;
    Received one;
    while (reader.Next(one.type, one.payload)) all.push_back(one);
    return all;
}

TEST(ConsoleProtocol, MessagesComeWholeHoweverTheStreamIsCut) {
    std::string stream;
    AppendMessage(stream, Message::kKeys, std::string("\0\x43", 2));
    AppendMessage(stream, Message::kScreen, std::string(Host::kScreenBytes, 'x'));
    AppendMessage(stream, Message::kBeep, "", 0);
    AppendMessage(stream, Message::kEnded, "gone");
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, stream.size()}) {
        SCOPED_TRACE(piece);
        MessageReader reader;
        std::vector<Received> all;
        for (size_t at = 0; at < stream.size(); at += piece) {
            reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
            for (const Received& one : ReadAll(reader)) all.push_back(one);
        }
        ASSERT_EQ(4u, all.size());
        EXPECT_EQ(Message::kKeys, all[0].type);
        EXPECT_EQ(std::string("\0\x43", 2), all[0].payload);
        EXPECT_EQ(Host::kScreenBytes, all[1].payload.size());
        EXPECT_EQ("", all[2].payload);
        EXPECT_EQ("gone", all[3].payload);
        EXPECT_EQ(0u, reader.Held());
    }
}

TEST(ConsoleProtocol, ALengthPastTheLongestBreaksTheStream) {
    MessageReader reader;
    const uint8_t head[] = {Message::kKeys, 0xFF, 0xFF, 'a'};
    reader.Feed(head, sizeof head);
    uint8_t type;
    std::string payload;
    EXPECT_FALSE(reader.Next(type, payload));
    EXPECT_TRUE(reader.Broken());
}

TEST(ConsoleProtocol, InfoValuesAreFoundByKey) {
    std::string info = "node=3\ncaller=John Doe\nline=COM1 fd:3\n";
    EXPECT_EQ("3", Host::InfoValue(info, "node"));
    EXPECT_EQ("John Doe", Host::InfoValue(info, "caller"));
    EXPECT_EQ("COM1 fd:3", Host::InfoValue(info, "line"));
    EXPECT_EQ("", Host::InfoValue(info, "pid"));
}

// A console directory of the test's own, removed with what is in it.
class ConsoleServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HostTest::Reset();
        char name[] = "/tmp/kestor-console-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        root_ = name;
        directory_ = root_ + "/console";
    }
    void TearDown() override {
        for (int fd : watchers_) close(fd);
        Host::ConsoleServerReset();
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(0, system(command.c_str()));
    }

    // The door's idle wait, which serves the console before and after its
    // sleep (a test's sleep takes no time).
    static void IdleWait() { Host::TheBoard().Loop().IdleWait(); }

    void Start(int node = 1) {
        std::string error;
        ASSERT_TRUE(Host::ConsoleServerStart(directory_, node, error)) << error;
    }

    // A socket and the address of path.
    static int UnixSocket(const std::string& path, sockaddr_un& address) {
        address = sockaddr_un{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }

    // A watcher's connection to the door's socket.
    int Connect(const std::string& path) {
        sockaddr_un address;
        int fd = UnixSocket(path, address);
        EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        watchers_.push_back(fd);
        return fd;
    }

    // A socket that serves the path as another door would.
    int ListenAt(const std::string& path) {
        sockaddr_un address;
        int fd = UnixSocket(path, address);
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        EXPECT_EQ(0, listen(fd, 1));
        watchers_.push_back(fd);
        return fd;
    }

    // What the door has sent the watcher so far, as messages; eof tells
    // whether the door closed the connection.
    std::vector<Received> Receive(int fd, MessageReader& reader, bool* eof = nullptr) {
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0) break;
            char buffer[65536];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (eof != nullptr) *eof = true;
                break;
            }
            reader.Feed(buffer, static_cast<size_t>(n));
        }
        return ReadAll(reader);
    }

    void Send(int fd, uint8_t type, const std::string& payload) {
        std::string out;
        AppendMessage(out, type, payload);
        ASSERT_EQ(static_cast<ssize_t>(out.size()), write(fd, out.data(), out.size()));
    }

    std::string root_;
    std::string directory_;
    std::vector<int> watchers_;
};

TEST_F(ConsoleServerTest, TheDirectoryIsMadePrivateAndOneOthersMayWriteIsRefused) {
    EXPECT_EQ("", Host::PrepareConsoleDirectory(directory_));
    struct stat info;
    ASSERT_EQ(0, stat(directory_.c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);

    struct Case {
        const char* what;
        std::string path;
        std::string expected;
    };
    std::string open = root_ + "/open";
    ASSERT_EQ(0, mkdir(open.c_str(), 0700));
    ASSERT_EQ(0, chmod(open.c_str(), 0777));
    std::string link = root_ + "/link";
    ASSERT_EQ(0, symlink(directory_.c_str(), link.c_str()));
    std::string file = root_ + "/file";
    ASSERT_EQ(0, close(creat(file.c_str(), 0600)));
    const Case cases[] = {
        {"writable by others", open, open + " may be written by others"},
        {"a symbolic link", link, link + " is no directory"},
        {"a file", file, file + " is no directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, Host::PrepareConsoleDirectory(c.path));
    }
}

TEST_F(ConsoleServerTest, TheSocketIsNamedForTheNodeAndAStaleOneIsReplaced) {
    ASSERT_EQ("", Host::PrepareConsoleDirectory(directory_));
    // A socket left by a door that was killed: nobody listens on it.
    std::string stale = directory_ + "/node4";
    close(ListenAt(stale));
    watchers_.pop_back();
    Start(4);
    EXPECT_EQ(stale, Host::ConsoleSocketPath());
    Host::ConsoleServerReset();

    // A door that serves node 5 keeps its name; the next gets one of its own.
    ListenAt(directory_ + "/node5");
    Start(5);
    EXPECT_EQ(directory_ + "/node5-2", Host::ConsoleSocketPath());
    struct stat info;
    ASSERT_EQ(0, stat(Host::ConsoleSocketPath().c_str(), &info));
    EXPECT_EQ(0u, info.st_mode & 077);
}

TEST_F(ConsoleServerTest, AWatcherSeesWhoTheScreenAndTheEnd) {
    Host::SetConsoleCaller(2, "John Doe");
    Start(2);
    AnnounceActivity(DoorActivity::kDenialScreen);
    VideoPoke(kColourSegment, 0, 0x1F41);
    SetCursorPos(5, 3);
    int fd = Connect(Host::ConsoleSocketPath());
    MessageReader reader;
    IdleWait();
    std::vector<Received> got = Receive(fd, reader);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(Message::kInfo, got[0].type);
    EXPECT_EQ("John Doe", Host::InfoValue(got[0].payload, "caller"));
    EXPECT_EQ("2", Host::InfoValue(got[0].payload, "node"));
    EXPECT_EQ("denial screen", Host::InfoValue(got[0].payload, "activity"));
    ASSERT_EQ(Message::kScreen, got[1].type);
    ASSERT_EQ(Host::kScreenBytes, got[1].payload.size());
    EXPECT_EQ('A', got[1].payload[0]);
    EXPECT_EQ(0x1F, static_cast<uint8_t>(got[1].payload[1]));
    EXPECT_EQ(5, got[1].payload[Host::kVideoBytes]);
    EXPECT_EQ(3, got[1].payload[Host::kVideoBytes + 1]);

    // Nothing changed: nothing more is sent.
    IdleWait();
    EXPECT_TRUE(Receive(fd, reader).empty());

    VideoPoke(kColourSegment, 2, 0x0742);
    std::string path = Host::ConsoleSocketPath();
    Host::ConsoleServerEnd("The door ended with exit code 0.");
    bool eof = false;
    got = Receive(fd, reader, &eof);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ('B', got[0].payload[2]);
    EXPECT_EQ(Message::kEnded, got[1].type);
    EXPECT_EQ("The door ended with exit code 0.", got[1].payload);
    EXPECT_TRUE(eof);
    EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST_F(ConsoleServerTest, AWatchersKeysEnterTheKeyboardAsHis) {
    Start();
    int fd = Connect(Host::ConsoleSocketPath());
    IdleWait();
    // F10, "a", and an extended key cut off after its 0.
    Send(fd, Message::kKeys,
         std::string("\0\x44"
                     "a\0",
                     4));
    IdleWait();
    ASSERT_EQ(3u, Host::PendingKeys());
    EXPECT_EQ(0, ReadKey());
    EXPECT_EQ(ScanCode::kF10, ReadKey());
    EXPECT_EQ('a', ReadKey());
    EXPECT_GT(Host::LastKeySource(), 0);
    EXPECT_EQ(Host::LastKeySource(), Host::ConsoleShellWatcher());

    Host::PushKeys("b");
    EXPECT_EQ('b', ReadKey());
    EXPECT_EQ(0, Host::LastKeySource());
    EXPECT_EQ(-1, Host::ConsoleShellWatcher());
}

TEST_F(ConsoleServerTest, AWatcherWhoNeverReadsGetsTheLatestScreenWhenHeDoes) {
    Start();
    int fd = Connect(Host::ConsoleSocketPath());
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Many screens while the watcher reads nothing: no serve waits for him.
    for (int i = 0; i < 2000; ++i) {
        VideoPoke(kColourSegment, 0, static_cast<uint16_t>(0x0700 | (i % 200 + 32)));
        IdleWait();
    }
    uint16_t last = 0x0700 | (1999 % 200 + 32);
    MessageReader reader;
    std::string latest;
    for (int round = 0; round < 50; ++round) {
        for (const Received& one : Receive(fd, reader)) {
            if (one.type == Message::kScreen) latest = one.payload;
        }
        IdleWait();
    }
    ASSERT_EQ(Host::kScreenBytes, latest.size());
    EXPECT_EQ(last & 0xFF, static_cast<uint8_t>(latest[0]));
}

TEST_F(ConsoleServerTest, AWatcherWhoBreaksTheStreamIsDroppedAndOthersStay) {
    Start();
    int bad = Connect(Host::ConsoleSocketPath());
    int good = Connect(Host::ConsoleSocketPath());
    IdleWait();
    const char garbage[] = {'K', '\xFF', '\xFF', 'x'};
    ASSERT_EQ(4, write(bad, garbage, sizeof garbage));
    Send(good, Message::kKeys, "z");
    IdleWait();
    MessageReader badReader, goodReader;
    bool badEof = false, goodEof = false;
    Receive(bad, badReader, &badEof);
    Receive(good, goodReader, &goodEof);
    EXPECT_TRUE(badEof);
    EXPECT_FALSE(goodEof);
    EXPECT_EQ(1u, Host::PendingKeys());
}

TEST_F(ConsoleServerTest, KeysBeyondTheBoundWaitInTheWatchersConnection) {
    Start();
    int fd = Connect(Host::ConsoleSocketPath());
    IdleWait();
    for (int i = 0; i < 40; ++i) Send(fd, Message::kKeys, std::string(200, 'k'));
    for (int i = 0; i < 8; ++i) IdleWait();
    EXPECT_LT(Host::PendingKeys(), 8000u);
    // As the door reads them, the rest comes, none lost.
    size_t total = 0;
    for (int round = 0; round < 100 && total < 8000; ++round) {
        IdleWait();
        for (; Host::PendingKeys() > 0; ++total) ReadKey();
    }
    EXPECT_EQ(8000u, total);
}

}  // namespace
