#include "platform/host/console_protocol.h"

#include <string.h>
#include <sys/socket.h>

#include "platform/services.h"

namespace Host {

void AppendMessage(std::string& out, uint8_t type, const void* payload, size_t count) {
    if (count > kMaxMessagePayload) count = kMaxMessagePayload;
    out += static_cast<char>(type);
    out += static_cast<char>(count & 0xFF);
    out += static_cast<char>(count >> 8);
    out.append(static_cast<const char*>(payload), count);
}

void MessageReader::Feed(const void* bytes, size_t count) {
    if (broken_) return;
    if (at_ > 0 && at_ == buffer_.size()) {
        buffer_.clear();
        at_ = 0;
    }
    buffer_.append(static_cast<const char*>(bytes), count);
}

bool MessageReader::Next(uint8_t& type, std::string& payload) {
    if (broken_ || Held() < kMessageHeaderBytes) return false;
    const uint8_t* head = reinterpret_cast<const uint8_t*>(buffer_.data() + at_);
    size_t length = head[1] | static_cast<size_t>(head[2]) << 8;
    if (length > kMaxMessagePayload) {
        broken_ = true;
        return false;
    }
    if (Held() < kMessageHeaderBytes + length) return false;
    type = head[0];
    payload.assign(buffer_, at_ + kMessageHeaderBytes, length);
    at_ += kMessageHeaderBytes + length;
    if (at_ > kMaxMessagePayload) {
        buffer_.erase(0, at_);
        at_ = 0;
    }
    return true;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string InfoValue(const std::string& info, const std::string& key) {
    std::string prefix = key + "=";
    size_t at = 0;
    while (at < info.size()) {
        size_t end = info.find('\n', at);
        if (end == std::string::npos) end = info.size();
        if (info.compare(at, prefix.size(), prefix) == 0) {
            return info.substr(at + prefix.size(), end - at - prefix.size());
        }
        at = end + 1;
    }
    return std::string();
}

const char* ActivityName(uint8_t activity) {
    switch (static_cast<DoorActivity>(activity)) {
        case DoorActivity::kStarting:
            return "starting";
        case DoorActivity::kDenialScreen:
            return "denial screen";
        case DoorActivity::kChat:
            return "chat";
        case DoorActivity::kShell:
            return "shell";
    }
    return "?";
}

}  // namespace Host
