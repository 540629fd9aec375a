// The telnet protocol on a socket line (RFC 854, 855): commands and option
// negotiation from the caller are answered or refused and never reach the
// door; IAC IAC is one 0xFF byte; CR NUL and CR LF are CR. A 0xFF byte of the
// door goes out doubled.
//
// A line that takes a caller itself (listen:) offers what a BBS would: the
// door echoes and suppresses go-ahead, binary both ways, and the caller's
// window size is welcome. An inherited or outgoing connection only answers.
// Options the door has no use for are refused; subnegotiations (such as the
// window size a client sends on every resize) are read and dropped. A
// caller's "are you there?" is answered in text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace Host {

namespace TelnetByte {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kAreYouThere = 246;
constexpr uint8_t kSe = 240;
}  // namespace TelnetByte

namespace TelnetOption {
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kTerminalType = 24;
constexpr uint8_t kWindowSize = 31;
}  // namespace TelnetOption

// The answer to a caller's "are you there?": text he can see, sent as a reply.
constexpr char kHereAnswer[] = "\r\n[Yes]\r\n";

class Telnet {
  public:
    // offer: the door opens the negotiation (a caller it took itself).
    explicit Telnet(bool offer);

    // What goes to the caller before anything else: the offers, or nothing.
    std::string Opening();

    // Takes bytes as they came from the caller, in reads of any size: the
    // door's bytes are appended to data, the answers to replies.
    void Receive(const char* bytes, size_t count, std::string& data, std::string& replies);

    // The next unit of the caller's bytes, from where the bytes before left
    // off: a data byte, a command with its option or subnegotiation, or the
    // LF or NUL after a CR. Its length is 0 when bytes end inside it; data
    // is the byte it gives the door, -1 for none. Changes nothing: a line
    // that takes the caller's input only as far as the door uses it peeks
    // first (MSG_PEEK), then passes the unit to Receive.
    struct Unit {
        size_t length;
        int data;
    };
    Unit Next(const char* bytes, size_t count) const;
    // The whole units that bytes make one after the other, as Next finds
    // them, up to max of them and up to the first that gives the door a
    // byte for which last is true: their count. Changes nothing.
    size_t Units(const char* bytes, size_t count, Unit* units, size_t max,
                 bool (*last)(int data)) const;

    // Appends a byte of the door for the caller: 0xFF as IAC IAC.
    static void Send(uint8_t byte, std::string& out);
    static void Send(const uint8_t* bytes, size_t count, std::string& out);

  private:
    enum class State { kData, kAfterCr, kCommand, kOption, kSub, kSubIac };

    // One side of an option: enabled, and whether the last change was our
    // request (so that the answer to it is not answered again).
    struct Side {
        bool on = false;
        bool asked = false;
    };

    // Moves the parse on by one byte: the byte it gives the door, or -1.
    static int Advance(State& state, uint8_t byte);
    void Command(uint8_t verb, uint8_t option, std::string& replies);
    void Ask(uint8_t verb, uint8_t option, std::string& out);

    bool offer_;
    State state_ = State::kData;
    uint8_t verb_ = 0;
    Side door_[256];    // options the door performs (WILL / WONT from it)
    Side caller_[256];  // options the caller performs (DO / DONT from it)
};

}  // namespace Host
