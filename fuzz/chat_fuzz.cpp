// libFuzzer target for the chat's handling of the caller's keys: whatever
// the caller types, the sysop's pane (rows 1 to 10) and the divider (row 11)
// stay as they are; the caller's keys belong in rows 12 to 21.
//
// A remote door on COM1 with a caller on the line, as the denial screen
// leaves it, opens the chat; the sysop types a line into his pane, then the
// input's bytes come from the caller, through the UART, with XON and XOFF
// left out (the driver takes them as flow control, so they never reach the
// chat, and an XOFF at the end would hold the door's output for good on the
// test's still clock). Rows 1 to 11 of video memory are compared with what
// they were before the caller's first byte at every pass of the chat's key
// loop. Once the caller's bytes are all taken the run ends there: the
// repaint that the sysop's Escape starts is not what is checked, and would
// cost most of the time.
#include <stdint.h>

#include <array>
#include <string>
#include <utility>

#include "control/chat.h"
#include "fuzz/support.h"
#include "platform/ascii.h"
#include "platform/host/testing/testing.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textwin.h"
#include "platform/uart_regs.h"
#include "screen/direct_video.h"
#include "serial/port.h"
#include "tests/unit/screen_support.h"

namespace {

constexpr int kCallerPort = 1;
constexpr uint16_t kCom1 = 0x3F8;
constexpr int kLastSysopRow = 11;  // the divider
constexpr const char* kSysopLine = "Hello from the sysop\rSecond line";
// The run's own end, once the caller's bytes are all taken.
constexpr int kCallerDone = 99;

using SysopImage = std::array<uint8_t, kLastSysopRow * kImageRowBytes>;

SysopImage SysopRows() {
    SysopImage image;
    VideoRead(TextSegment(), 0, image.data(), image.size());
    return image;
}

bool CallerBytesLeft() {
    const bool uartHolds = (PortIn(kCom1 + Uart::kLsr) & Uart::Lsr::kDataReady) != 0;
    return ComCharReady() || uartHolds || HostTest::CallerBytesWaiting(kCallerPort) > 0;
}

// The chat's course, driven from the key script's idle hook, which runs at
// every pass of the chat's key loop while no local key waits.
class Script {
  public:
    explicit Script(std::string caller) : caller_(std::move(caller)) {}

    void Idle() {
        switch (phase_) {
            case Phase::kSysopTypes:
                HostTest::PushKeys(kSysopLine);
                phase_ = Phase::kCallerTypes;
                break;
            case Phase::kCallerTypes:
                before_ = SysopRows();
                HostTest::CallerSends(kCallerPort, caller_);
                phase_ = Phase::kWatch;
                break;
            case Phase::kWatch:
                if (SysopRows() != before_) Fuzz::Fail("the caller's keys changed rows 1 to 11");
                if (!CallerBytesLeft()) ProgramEnd(kCallerDone);
                break;
        }
    }

  private:
    enum class Phase { kSysopTypes, kCallerTypes, kWatch };
    Phase phase_ = Phase::kSysopTypes;
    std::string caller_;
    SysopImage before_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string caller;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != Ascii::kXon && data[i] != Ascii::kXoff) caller += static_cast<char>(data[i]);
    }

    ResetRemoteDoor();
    Script script(caller);
    HostTest::SetIdleHook([&script] { script.Idle(); });
    const int code = HostTest::RunToExit(SysopChat);
    HostTest::SetIdleHook(nullptr);
    ComClose();
    if (code != kCallerDone)
        Fuzz::Fail("the chat ended otherwise: exit code " + std::to_string(code));
    return 0;
}
