// The caller's line on a PC: the serial ports are the machine's own.
#include "platform/services.h"
#include "platform/uart_regs.h"

namespace {

constexpr int32_t kFirstPort = 1;
constexpr int32_t kLastPort = Uart::kComPortCount;

}  // namespace

// A handle of 1 to 4 is the COM port; any other number is a socket handle,
// whose caller reaches the door through the virtual port behind COM1.
int16_t HandedOverPort(bool socket, int32_t handle) {
    (void)socket;
    return handle >= kFirstPort && handle <= kLastPort ? static_cast<int16_t>(handle) : 1;
}

int16_t LocalCallerPort() {
    return 0;
}

void CheckCallerLine(int16_t port) {
    (void)port;
}

// Nobody watches a PC's door from outside: the node's own monitor shows it.
void AnnounceCaller(int16_t node, StrRef name) {
    (void)node;
    (void)name;
}

DoorActivity AnnounceActivity(DoorActivity activity) {
    return activity;
}
