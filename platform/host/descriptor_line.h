// The serial lines on descriptors that the host program puts behind its COM
// ports (line_backends.h): one class per transport, on a shared base that
// holds what every transport does alike.
//
// The base gates the caller's input (line_backends.h): a key only at the
// poll right after the door's wait for one, and the caller's XON and XOFF at
// the head of the input whenever the line serves its descriptor, at its
// first poll after an iteration of the board's main loop (main_loop.h). A
// serve takes at most 8 KB of input that is no key (telnet's own bytes,
// flow control); a caller who sends more waits for the next serve, which
// comes within 10 ms, so that no stream of such bytes holds the door between
// its checkpoints. While the door's output is full (a caller who does not
// read) the line hands over no key and the idle wait's poll set waits for
// room on the descriptor (POLLOUT), not for its input. The output is kept in
// a buffer bounded to 64 KB, written at each serve, at once when 16 KB wait
// (but not again before the next serve once the descriptor took nothing),
// before the board sleeps and at the end. A transport says how the head of
// its input is taken and how bytes are written:
//   SocketLine    looks at the input before it takes it (MSG_PEEK), so that
//                 what the door does not use stays in the connection, with
//                 telnet (telnet.h) as a filter on both ways, or raw; one
//                 look at the connection's head serves many takes, and what
//                 was taken leaves the connection in one read at the next
//                 serve, before the board sleeps and at the end (Release);
//   TerminalLine  a terminal in raw mode for the run, its modem lines and
//                 speed through the kernel, read one byte ahead;
//   PipeLine      plain descriptors (pipes, files), read one byte ahead.
// Sockets and pipes carry no modem lines of their own: carrier while the
// input lasts, CTS and DSR on.
#pragma once

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/host/serial_line.h"

namespace Host {

class DescriptorLine : public SerialLine {
  public:
    ~DescriptorLine() override;

    // The input a serve may take besides keys, and the longest the board
    // sleeps before the next serve once a serve took all of it.
    static constexpr size_t kInputPerServe = 8192;
    static constexpr int64_t kFloodPauseNs = 10 * 1000 * 1000;

    // A key may come at the poll right after the door's wait, and at no
    // other. At a serve the head of the input is taken up to the next key.
    void Poll(bool serve) final;
    // The caller's XON and XOFF first, as they came; then one key, when the
    // door waits for it.
    int Receive() final;
    void InputWanted() final { keyWanted_ = true; }
    // Bytes for a connection that has ended go nowhere, as on a dead line.
    bool Transmit(uint8_t byte) final;
    size_t TransmitBytes(const uint8_t* bytes, size_t count) final;
    uint8_t ModemLines() override;
    void Drain() override;

    // With the option paced, bytes move at the speed the UART is set to, as
    // on a modem line.
    bool Paced() const final { return paced_; }
    void SetPaced(bool paced) { paced_ = paced; }

    // Before the board sleeps: what the door sent goes out. A full output
    // wakes the board when the descriptor can take bytes; else the input
    // does while the door waits for a key (its receiver holds none) and the
    // input lasts. A serve that took all it may bounds the sleep to the
    // pause before the next one.
    Watch BeforeSleep() final;

    // What the door sent that the descriptor has not taken yet.
    size_t PendingOutput() const final { return out_.size() - outAt_; }

  protected:
    DescriptorLine(int inFd, int outFd, bool ownsFds);

    static bool FlowControl(int byte);

    // True while this serve may take more of the input; TookInput counts
    // what a transport took.
    bool InputLeftThisServe() const { return inputTaken_ < kInputPerServe; }
    void TookInput(size_t count) { inputTaken_ += count; }

    // Takes the head of the input as far as the door may have it now: the
    // transport's own bytes (telnet's), the caller's XON and XOFF, and a key
    // only when key is true. The byte for the UART, or -1 when none may
    // come now; EndInput once the input has ended.
    virtual int TakeHead(bool key) = 0;
    // Writes from data, as write(2) does: the count written, or -1 with
    // errno (EAGAIN when the descriptor takes nothing now).
    virtual ssize_t WriteSome(const char* data, size_t size) = 0;
    // Appends the door's byte, or a string of them, as it goes on the line.
    virtual void Encode(uint8_t byte, std::string& out) { out.push_back(static_cast<char>(byte)); }
    virtual void Encode(const uint8_t* bytes, size_t count, std::string& out) {
        out.append(reinterpret_cast<const char*>(bytes), count);
    }
    // Runs at each serve, after the input's head was taken.
    virtual void Served() {}
    // Lets what TakeHead took leave the descriptor, for a transport that
    // takes the input's head without reading it (a socket looks at it
    // first): at each serve, before the board sleeps and at the end.
    virtual void Release() {}

    // Bytes of the transport's own, ahead of the door's waiting bytes.
    // They count against the bound of the door's output: past it they are
    // not sent, so that a caller who never reads cannot make the door grow.
    void SendNow(const std::string& bytes);
    void EndInput() { endOfInput_ = true; }
    bool InputEnded() const { return endOfInput_; }
    // The connection lasts until its input has ended and been read.
    bool Carrier() const { return !endOfInput_ || held_ >= 0; }

    // TakeHead for a descriptor that cannot be peeked at before it is read
    // (a pipe or terminal): one byte is read ahead (ReadAhead) and held
    // until it may go, so at most that byte is lost to the BBS at the end.
    int TakeReadAhead(bool key);
    // The next byte, or -1 when none has come (EndInput when none will).
    virtual int ReadAhead() { return -1; }
    // Reads one byte of a descriptor that may block, when poll says it has
    // one; -1 when none has come. A read of nothing ends the input.
    int ReadWhenReady();
    // Writes what a descriptor that may block takes without blocking: what
    // poll says fits, a chunk at a time.
    ssize_t WriteWhenReady(const char* data, size_t size);

    const int inFd_;
    const int outFd_;
    const bool ownsFds_;

  private:
    // What was sent is dropped from the buffer once it is all out, or once
    // it is as large as the bound, so that a caller who reads slowly does
    // not make the buffer grow either.
    void Flush();
    // The caller is gone: nothing more goes out or comes in, but for a key
    // taken already.
    void HangUp();

    // The door's output fills the bound: the door's next byte waits.
    bool OutputFull() const { return PendingOutput() >= kMaxOutput; }

    static constexpr size_t kMaxOutput = 64 * 1024;

    bool endOfInput_ = false;
    bool outputDead_ = false;
    // The descriptor took nothing at the last write; no write is tried
    // again before the next serve. Since when it has taken nothing (on the
    // monotonic clock), -1 while it takes what comes.
    bool writeBlocked_ = false;
    int64_t stalledSinceNs_ = -1;
    size_t inputTaken_ = 0;    // input taken at this serve, keys aside
    int held_ = -1;            // a pipe's or terminal's byte read ahead
    std::string flowControl_;  // XON and XOFF taken, for the UART
    bool keyWanted_ = false;   // the door waits for a key
    bool keyAllowed_ = false;  // at this poll, a key may come
    std::string out_;
    size_t outAt_ = 0;
    bool paced_ = false;
};

// How a socket line treats the bytes: as they are, or as telnet that
// answers the caller's negotiation, or as telnet that opens it.
enum class Protocol { kRaw, kTelnetAnswering, kTelnetOffering };

// The line for descriptors of any kind, chosen by what inFd is: a socket
// (with the protocol), a terminal or anything else. ownsFds: the line
// closes them at its end, and may set a terminal's speed (tty:).
std::unique_ptr<DescriptorLine> OpenDescriptorLine(int inFd, int outFd, bool ownsFds,
                                                   Protocol protocol);

// The transports, for OpenDescriptorLine.
std::unique_ptr<DescriptorLine> NewSocketLine(int inFd, int outFd, bool ownsFds, Protocol protocol);
std::unique_ptr<DescriptorLine> NewTerminalLine(int inFd, int outFd, bool ownsFds);
std::unique_ptr<DescriptorLine> NewPipeLine(int inFd, int outFd, bool ownsFds);

// poll(2) on one descriptor: true when it shows one of events, or a hang-up
// or error, within timeoutMs.
bool Ready(int fd, short events, int timeoutMs);
// The error of a call that would have blocked, or was interrupted.
bool WouldBlock(int error);

}  // namespace Host
