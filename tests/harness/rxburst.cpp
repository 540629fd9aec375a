// RXBURST: the door's start-up, port and key wait with a program on top that
// reads everything a caller sends, for the end-to-end test of a burst
// (tests/e2e/test_serial.py). The lock check reads one key only, so it
// cannot show that none of a burst is lost; this program, built for both
// targets from the same core, can.
//
// After start-up it writes "READY" and waits for a key as the door does;
// then it stays busy for three seconds while the rest of the burst comes
// in, and takes the bytes up to the carriage return that ends the burst
// through the key wait: on DOS they are in the receive ring by then; the
// Linux program's line hands them over only as the door waits for them.
// It writes "COUNT=" with the number of bytes, then "BYTES:" followed by
// the bytes themselves, then a line end. The caller compares them with what
// it sent.
#include "control/key_input.h"
#include "control/output.h"
#include "platform/program.h"
#include "platform/services.h"
#include "run/startup.h"
#include "serial/port.h"

namespace {

constexpr uint16_t kBusyMs = 3000;
constexpr uint16_t kMaxBytes = 1100;
constexpr uint16_t kChunk = 255;
constexpr uint8_t kBurstEnd = '\r';

uint8_t received[kMaxBytes];

}  // namespace

void ProgramMain() {
    DoorStartup();
    DoorWriteLn("READY");
    uint16_t count = 0;
    received[count++] = DoorGetKey();
    Delay(kBusyMs);
    while (received[count - 1] != kBurstEnd && count < kMaxBytes) {
        received[count++] = DoorGetKey();
    }
    DoorWrite("COUNT=");
    DoorWriteLn(DecimalText(count));
    DoorWrite("BYTES:");
    for (uint16_t at = 0; at < count; at += kChunk) {
        uint16_t left = count - at;
        DoorWrite(StrRef(reinterpret_cast<const char*>(received + at),
                         static_cast<uint8_t>(left < kChunk ? left : kChunk)));
    }
    DoorWriteLn("");
}
