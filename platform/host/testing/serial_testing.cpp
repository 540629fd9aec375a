// The serial part of the test interface: the test line and the poll hook.
#include <deque>
#include <memory>

#include "platform/host/board.h"
#include "platform/host/testing/surroundings_state.h"
#include "platform/host/testing/testing.h"
#include "platform/uart_regs.h"

namespace HostTest {
namespace {

class TestLine : public Host::SerialLine {
  public:
    int Receive() override {
        if (toUart.empty() || (honoursRts && !rts)) return -1;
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
    void ModemControl(uint8_t mcr) override { rts = (mcr & Uart::Mcr::kRts) != 0; }

    std::deque<uint8_t> toUart;
    std::string fromUart;
    bool carrier = true;
    bool cts = true;
    bool hold = false;
    bool paced = false;
    bool honoursRts = false;
    bool rts = false;  // as the UART's modem control register last had it
};

// Every line of a test is a TestLine, but for the descriptor lines that
// the serial tests configure (Host::ConfigureLine), which the helpers here
// leave alone.
TestLine* LineAt(int port) {
    return dynamic_cast<TestLine*>(Host::TheBoard().Line(port));
}

// The test changes what the caller does on the line, which the next poll
// must see.
template <typename Change>
void ChangeLine(int port, Change change) {
    if (TestLine* line = LineAt(port)) change(*line);
    // Runs even if the port holds no TestLine. The range check keeps other port numbers, which
    // LineAt accepts, away from Uart().
    if (port >= 1 && port <= Uart::kComPortCount) Host::TheBoard().Uart(port).LineChanged();
}

}  // namespace

void AttachLine(int port) {
    if (port >= 1 && port <= Uart::kComPortCount) {
        // The new line starts with empty queues, carrier and CTS on, and nothing held.
        Host::TheBoard().Uart(port).SetLine(std::make_unique<TestLine>());
    }
}

void AttachFossilLine(int port) {
    Host::TheBoard().Fossil().SetLine(port, std::make_unique<TestLine>());
}

void CallerSends(int port, const std::string& bytes) {
    ChangeLine(port, [&](TestLine& line) {
        // Appending keeps bytes of earlier calls first: "AB" and then "C" are received as A, B, C.
        line.toUart.insert(line.toUart.end(), bytes.begin(), bytes.end());
    });
}

size_t CallerBytesWaiting(int port) {
    TestLine* line = LineAt(port);
    // Counts only what Receive has not popped; a byte already in the UART's receive FIFO is no
    // longer included.
    return line != nullptr ? line->toUart.size() : 0;
}

std::string CallerReceived(int port) {
    TestLine* line = LineAt(port);
    if (line == nullptr) return "";
    std::string bytes;
    // The swap empties the line's buffer, so a second call returns only what was transmitted since
    // the first.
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

void HonourRts(int port, bool honour) {
    ChangeLine(port, [=](TestLine& line) { line.honoursRts = honour; });
}

void PaceLine(int port, bool paced) {
    ChangeLine(port, [=](TestLine& line) { line.paced = paced; });
}

void SetUartIrq(int port, int irq) {
    Host::TheBoard().Uart(port).SetIrq(static_cast<uint8_t>(irq));
}

void UseUartWithoutFifo(int port) {
    Host::TheBoard().Uart(port).SetFifoPresent(false);
}

UartRegisters UartState(int port) {
    const Host::Uart16550& u = Host::TheBoard().Uart(port);
    return {u.Divisor(),  u.Ier(),        u.Lcr(),          u.Mcr(),
            u.LastFcr(),  u.FifoOn(),     u.TriggerLevel(), u.Rx().count,
            u.Tx().count, u.LineStatus(), u.Irq(),          u.IrqDriven()};
}

PicRegisters PicState(int controller) {
    Host::Pic8259Pair& pics = Host::TheBoard().Pics();
    const Host::Pic8259Pair::Controller& c = pics.At(controller);
    return {c.imr, pics.Requests(c), c.isr, c.vectorBase};
}

FossilPortState FossilState(int port) {
    const Host::FossilDriver::Port& p = Host::TheBoard().Fossil().At(port);
    return {p.open, p.dtr, p.flowControl, p.params};
}

void SetPollHook(std::function<void()> hook) {
    surroundings.pollHook = std::move(hook);
}

}  // namespace HostTest
