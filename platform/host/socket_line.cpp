// A socket line: the input is looked at before it is taken, so that what the
// door does not use stays in the connection for the BBS; telnet, when on,
// filters both ways.
#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <memory>

#include "platform/host/descriptor_line.h"
#include "platform/host/telnet.h"

namespace {

// How many units of a socket's input one look may split, and how much of
// the input it may see; a subnegotiation longer than this is taken in parts.
constexpr size_t kPeekBytes = 512;
constexpr size_t kSeenBytes = 4096;

class SocketLine final : public Host::DescriptorLine {
  public:
    SocketLine(int inFd, int outFd, bool ownsFds, Host::Protocol protocol)
        : DescriptorLine(inFd, outFd, ownsFds) {
        if (protocol == Host::Protocol::kRaw) return;
        telnet_ = std::make_unique<Host::Telnet>(protocol == Host::Protocol::kTelnetOffering);
        SendNow(telnet_->Opening());
    }
    ~SocketLine() override { Release(); }

  private:
    // Telnet commands are answered and the LF or NUL after a CR goes with
    // it; without telnet every byte is a unit of its own. The run of units
    // at the head that give the door nothing, or only XON and XOFF, goes in
    // one take, and of its XON and XOFF the last stands for them all (it
    // sets the flow as they do). A serve takes no more than its share
    // (descriptor_line.h), so that no stream of them keeps the door here.
    int TakeHead(bool key) override {
        Host::Telnet::Unit units[kPeekBytes];
        bool fresh = false;
        while (InputLeftThisServe()) {
            if (seenAt_ == seenCount_ && !(fresh = LookAgain())) return -1;
            const char* head = seen_ + seenAt_;
            size_t size = seenCount_ - seenAt_;
            size_t count = Split(head, size, units);
            if (count == 0) {
                if (!fresh && size < sizeof seen_) {
                    if (!(fresh = LookAgain())) return -1;
                    continue;
                }
                if (size < sizeof seen_) return -1;  // the rest of a command is to come
                Take(size);                          // the start of a long subnegotiation
                TookInput(size);
                fresh = false;
                continue;
            }
            size_t run = 0;
            int flow = -1;
            for (size_t i = 0; i < count && (units[i].data < 0 || FlowControl(units[i].data));
                 ++i) {
                run += units[i].length;
                if (units[i].data >= 0) flow = units[i].data;
            }
            if (run > 0) {
                Take(run);
                TookInput(run);
                fresh = false;
                if (flow >= 0) return flow;
                continue;
            }
            if (!key) return -1;
            Take(units[0].length);
            if (units[0].data == '\r' && telnet_) TakeLineEndRest();
            return units[0].data;
        }
        return -1;
    }

    // The units of the bytes peeked at, telnet's or each byte one, up to
    // the first key: what a take may use.
    size_t Split(const char* bytes, size_t size, Host::Telnet::Unit* units) const {
        if (telnet_) return telnet_->Units(bytes, size, units, kPeekBytes, IsKey);
        size_t count = 0;
        while (count < size && count < kPeekBytes) {
            units[count] = {1, static_cast<uint8_t>(bytes[count])};
            if (IsKey(units[count++].data)) break;
        }
        return count;
    }

    static bool IsKey(int data) { return !FlowControl(data); }

    // The LF or NUL that a telnet client sends after a CR belongs to the
    // key: when it has come with the CR it goes with it, so that the BBS
    // after the door does not find it.
    void TakeLineEndRest() {
        if (seenAt_ == seenCount_ && !LookAgain()) return;
        Host::Telnet::Unit unit = telnet_->Next(seen_ + seenAt_, 1);
        if (unit.length == 1 && unit.data < 0) Take(1);
    }

    // The head of the input as the connection holds it now, past what was
    // taken: false when nothing has come (EndInput when nothing will).
    bool LookAgain() {
        Release();
        seenAt_ = seenCount_ = 0;
        ssize_t n = recv(inFd_, seen_, sizeof seen_, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && Host::WouldBlock(errno)) return false;
        if (n <= 0) {
            EndInput();
            return false;
        }
        seenCount_ = static_cast<size_t>(n);
        return true;
    }

    // Takes bytes that a serve has seen: their telnet commands are answered.
    // They leave the connection at the line's next release.
    void Take(size_t count) {
        const char* bytes = seen_ + seenAt_;
        seenAt_ += count;
        if (!telnet_) return;
        std::string data, replies;
        telnet_->Receive(bytes, count, data, replies);
        SendNow(replies);
    }

    // What was taken leaves the connection, in one read.
    void Release() override {
        size_t left = seenAt_;
        while (left > 0) {
            char bytes[sizeof seen_];
            ssize_t n = recv(inFd_, bytes, left, MSG_DONTWAIT);
            if (n <= 0) break;
            left -= static_cast<size_t>(n);
        }
        memmove(seen_, seen_ + seenAt_, seenCount_ - seenAt_);
        seenCount_ -= seenAt_;
        seenAt_ = 0;
    }

    ssize_t WriteSome(const char* data, size_t size) override {
        return send(outFd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    void Encode(uint8_t byte, std::string& out) override {
        if (telnet_) {
            Host::Telnet::Send(byte, out);
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }

    void Encode(const uint8_t* bytes, size_t count, std::string& out) override {
        if (telnet_) {
            Host::Telnet::Send(bytes, count, out);
        } else {
            out.append(reinterpret_cast<const char*>(bytes), count);
        }
    }

    std::unique_ptr<Host::Telnet> telnet_;
    // The head of the input as the last look at it saw it: seenCount_
    // bytes, all still in the connection, of which the first seenAt_ are
    // taken.
    char seen_[kSeenBytes];
    size_t seenCount_ = 0;
    size_t seenAt_ = 0;
};

}  // namespace

namespace Host {

std::unique_ptr<DescriptorLine> NewSocketLine(int inFd, int outFd, bool ownsFds,
                                              Protocol protocol) {
    return std::make_unique<SocketLine>(inFd, outFd, ownsFds, protocol);
}

}  // namespace Host
