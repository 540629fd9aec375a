// The sysop's console on a Unix-domain socket: the door serves its local
// screen and keyboard to watchers (kestor --watch) in messages of a type
// byte, a 16-bit little-endian length and that many bytes. What a QEMU
// reader would call a character backend for the monitor, with the screen
// sent whole rather than as a byte stream.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/un.h>

#include <string>

#include "platform/host/video.h"

namespace Host {

namespace ConsoleMessage {
// From the door to a watcher.
constexpr uint8_t kInfo = 'I';         // "key=value" lines: who and what (kInfoKeys)
constexpr uint8_t kScreen = 'S';       // the screen (kScreenBytes, see ScreenMessage)
constexpr uint8_t kShell = 'H';        // 1: the sysop's shell runs here; 0: it has ended
constexpr uint8_t kShellOutput = 'O';  // what the shell wrote to its terminal
constexpr uint8_t kBeep = 'B';         // the speaker
constexpr uint8_t kEnded = 'E';        // the door has ended: how, in words
constexpr uint8_t kRefused = 'R';      // the door refuses this watcher: why, in words
// From a watcher to the door.
constexpr uint8_t kKeys = 'K';        // PC keystrokes (an extended key is 0 and its scan code)
constexpr uint8_t kShellInput = 'P';  // bytes for the shell's terminal
constexpr uint8_t kWindow = 'W';      // the watcher's rows and columns, 16 bits each
constexpr uint8_t kTerm = 'T';        // the watcher's terminal type, for the shell
}  // namespace ConsoleMessage

constexpr size_t kMessageHeaderBytes = 3;
// The longest payload either side sends or takes; a longer one breaks the
// stream.
constexpr size_t kMaxMessagePayload = 8192;

// A screen message: the 4000 cell bytes, the cursor's column and row, the
// flags, and the door's activity (DoorActivity).
constexpr size_t kScreenBytes = kVideoBytes + 4;
constexpr uint8_t kScreenCursorVisible = 0x01;
constexpr uint8_t kScreenMono = 0x02;

// Appends one message to out; a payload past the longest is cut.
void AppendMessage(std::string& out, uint8_t type, const void* payload, size_t count);
inline void AppendMessage(std::string& out, uint8_t type, const std::string& payload) {
    AppendMessage(out, type, payload.data(), payload.size());
}

// Splits a stream of bytes into messages, however the bytes were cut.
class MessageReader {
  public:
    void Feed(const void* bytes, size_t count);
    // The next whole message; false when none has come whole yet.
    bool Next(uint8_t& type, std::string& payload);
    // A length past the longest payload came: nothing of the stream can be
    // trusted any more.
    bool Broken() const { return broken_; }
    // Bytes held that make no whole message yet.
    size_t Held() const { return buffer_.size() - at_; }

  private:
    std::string buffer_;
    size_t at_ = 0;
    bool broken_ = false;
};

// The address of the Unix-domain socket at path; false when the path is too
// long for one.
bool SocketAddress(const std::string& path, sockaddr_un& address);

// The value of a key in an info message, "" when it has none.
std::string InfoValue(const std::string& info, const std::string& key);

// The words of an activity, as the listing and the watcher's line show it.
const char* ActivityName(uint8_t activity);

}  // namespace Host
