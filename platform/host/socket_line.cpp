// A socket line: the input is looked at before it is taken, so that what the
// door does not use stays in the connection for the BBS; telnet, when on,
// filters both ways.
#include <errno.h>
#include <sys/socket.h>

#include <memory>

#include "platform/host/descriptor_line.h"
#include "platform/host/telnet.h"

namespace {

// How much of a socket's input one look may see; a subnegotiation longer
// than this is taken in parts.
constexpr size_t kPeekBytes = 512;

class SocketLine final : public Host::DescriptorLine {
  public:
    SocketLine(int inFd, int outFd, bool ownsFds, Host::Protocol protocol)
        : DescriptorLine(inFd, outFd, ownsFds) {
        if (protocol == Host::Protocol::kRaw) return;
        telnet_ = std::make_unique<Host::Telnet>(protocol == Host::Protocol::kTelnetOffering);
        SendNow(telnet_->Opening());
    }

  private:
    // Telnet commands are answered and the LF or NUL after a CR goes with
    // it; without telnet every byte is a unit of its own. The run of units
    // at the head that give the door nothing, or only XON and XOFF, goes in
    // one read, and of its XON and XOFF the last stands for them all (it
    // sets the flow as they do). A look takes no more than its share
    // (descriptor_line.h), so that no stream of them keeps the door here.
    int TakeHead(bool key) override {
        char head[kPeekBytes];
        Host::Telnet::Unit units[kPeekBytes];
        while (InputLeftThisLook()) {
            ssize_t n = recv(inFd_, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && Host::WouldBlock(errno)) return -1;
            if (n <= 0) {
                EndInput();
                return -1;
            }
            size_t size = static_cast<size_t>(n);
            size_t count = Split(head, size, units);
            if (count == 0) {
                if (size < sizeof head) return -1;  // the rest of a command is to come
                Take(size);                         // the start of a long subnegotiation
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

    // The units of the bytes looked at, telnet's or each byte one, up to
    // the first key: what a take may use.
    size_t Split(const char* bytes, size_t size, Host::Telnet::Unit* units) const {
        if (telnet_) return telnet_->Units(bytes, size, units, kPeekBytes, IsKey);
        size_t count = 0;
        while (count < size) {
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
        char next;
        if (recv(inFd_, &next, 1, MSG_PEEK | MSG_DONTWAIT) != 1) return;
        Host::Telnet::Unit unit = telnet_->Next(&next, 1);
        if (unit.length == 1 && unit.data < 0) Take(1);
    }

    // Takes bytes that a look has seen: their telnet commands are answered.
    void Take(size_t count) {
        char bytes[kPeekBytes];
        ssize_t n = recv(inFd_, bytes, count, MSG_DONTWAIT);
        if (n > 0) TookInput(static_cast<size_t>(n));
        if (n <= 0 || !telnet_) return;
        std::string data, replies;
        telnet_->Receive(bytes, static_cast<size_t>(n), data, replies);
        SendNow(replies);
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
};

}  // namespace

namespace Host {

std::unique_ptr<DescriptorLine> NewSocketLine(int inFd, int outFd, bool ownsFds,
                                              Protocol protocol) {
    return std::make_unique<SocketLine>(inFd, outFd, ownsFds, protocol);
}

}  // namespace Host
