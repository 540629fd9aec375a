// The serial part of the test interface: the test line and the poll hook.
#include <deque>
#include <memory>

#include "platform/host/fossil.h"
#include "platform/host/machine.h"
#include "platform/host/testing/surroundings_state.h"
#include "platform/host/testing/testing.h"
#include "platform/host/uart16550.h"
#include "platform/uart_regs.h"

namespace HostTest {
namespace {

class TestLine : public Host::SerialLine {
  public:
    int Receive() override {
        if (toUart.empty()) return -1;
        uint8_t byte = toUart.front();
        toUart.pop_front();
        return byte;
    }
    bool Transmit(uint8_t byte) override {
        if (hold) return false;
        fromUart.push_back(static_cast<char>(byte));
        return true;
    }
    bool Paced() const override { return paced; }
    uint8_t ModemLines() override {
        return (carrier ? Uart::Msr::kDcd : 0) | (cts ? Uart::Msr::kCts : 0) | Uart::Msr::kDsr;
    }

    std::deque<uint8_t> toUart;
    std::string fromUart;
    bool carrier = true;
    bool cts = true;
    bool hold = false;
    bool paced = false;
};

TestLine* LineAt(int port) {
    return dynamic_cast<TestLine*>(Host::GetSerialLine(port));
}

// The test changes the line's far end, which the next poll must see.
template <typename Change>
void ChangeLine(int port, Change change) {
    if (TestLine* line = LineAt(port)) change(*line);
    Host::LineChanged(port);
}

}  // namespace

void AttachLine(int port) {
    Host::SetSerialLine(port, std::make_unique<TestLine>());
}

void AttachFossilLine(int port) {
    Host::SetFossilLine(port, std::make_unique<TestLine>());
}

void CallerSends(int port, const std::string& bytes) {
    ChangeLine(port, [&](TestLine& line) {
        line.toUart.insert(line.toUart.end(), bytes.begin(), bytes.end());
    });
}

size_t CallerBytesWaiting(int port) {
    TestLine* line = LineAt(port);
    return line != nullptr ? line->toUart.size() : 0;
}

std::string CallerReceived(int port) {
    TestLine* line = LineAt(port);
    if (line == nullptr) return "";
    std::string bytes;
    bytes.swap(line->fromUart);
    return bytes;
}

void SetCarrier(int port, bool on) {
    ChangeLine(port, [=](TestLine& line) { line.carrier = on; });
}

void SetCts(int port, bool on) {
    ChangeLine(port, [=](TestLine& line) { line.cts = on; });
}

void HoldTransmit(int port, bool hold) {
    ChangeLine(port, [=](TestLine& line) { line.hold = hold; });
}

void PaceLine(int port, bool paced) {
    ChangeLine(port, [=](TestLine& line) { line.paced = paced; });
}

void SetUartIrq(int port, int irq) {
    Host::SetUartIrq(port, static_cast<uint8_t>(irq));
}

void SetPollHook(std::function<void()> hook) {
    surroundings.pollHook = std::move(hook);
}

}  // namespace HostTest
