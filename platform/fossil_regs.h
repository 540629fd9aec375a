// The FOSSIL serial driver's software interrupt: its function numbers (in
// AH), the answers and status bits the door reads, and its speed codes, for
// the driver path of the serial port and the host's model of such a driver.
//
// Ports are numbered from 0 in DX: COM1 is 0. Function 03h gives the line
// status in AH and the modem status in AL.
#pragma once

#include <stdint.h>

namespace Fossil {

constexpr uint8_t kVector = 0x14;

// ---- Functions (AH) ---------------------------------------------------------

constexpr uint8_t kSetParams = 0x00;       // AL: speed code and framing
constexpr uint8_t kTransmitWait = 0x01;    // AL: the byte; waits for room
constexpr uint8_t kReceiveWait = 0x02;     // AL: the byte; waits for one
constexpr uint8_t kStatus = 0x03;          // AH line status, AL modem status
constexpr uint8_t kInitialise = 0x04;      // AX: kSignature when a driver serves the port
constexpr uint8_t kDeinitialise = 0x05;    // DTR stays as the driver keeps it
constexpr uint8_t kSetDtr = 0x06;          // AL: 1 raise, 0 lower
constexpr uint8_t kTransmitNoWait = 0x0B;  // AL: the byte; AX 1 taken, 0 no room
constexpr uint8_t kPeek = 0x0C;            // AX: the next byte, FFFFh when none
constexpr uint8_t kFlowControl = 0x0F;     // AL: kFlow bits
constexpr uint8_t kDriverInfo = 0x1B;      // ES:DI buffer, CX its size; AX bytes given

// The answer of kInitialise from an installed driver.
constexpr uint16_t kSignature = 0x1954;
// kPeek's answer with nothing received.
constexpr uint16_t kNothingWaiting = 0xFFFF;

// ---- kStatus: line status (AH) ------------------------------------------------

namespace LineStatus {
constexpr uint8_t kDataReady = 0x01;    // a received byte waits
constexpr uint8_t kOverrun = 0x02;      // the receive buffer overflowed
constexpr uint8_t kRoomToSend = 0x20;   // the output buffer takes a byte
constexpr uint8_t kOutputEmpty = 0x40;  // the output buffer is empty
}  // namespace LineStatus

// ---- kStatus: modem status (AL) -------------------------------------------------

namespace ModemStatus {
constexpr uint8_t kAlwaysSet = 0x08;
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRing = 0x40;
constexpr uint8_t kDcd = 0x80;  // carrier detect
}  // namespace ModemStatus

// ---- kSetDtr (AL) ---------------------------------------------------------------

constexpr uint8_t kDtrOff = 0;
constexpr uint8_t kDtrOn = 1;

// ---- kFlowControl (AL) ------------------------------------------------------------

namespace Flow {
constexpr uint8_t kXonXoffSend = 0x01;     // received XON and XOFF hold the output
constexpr uint8_t kCtsRts = 0x02;          // CTS holds the output; RTS off while the input is full
constexpr uint8_t kXonXoffReceive = 0x08;  // the driver sends XOFF when full
}  // namespace Flow

// ---- kSetParams (AL): the speed code in bits 5-7, then the framing bits as the
// UART's line control register has them (word length, stop bits, parity).

constexpr uint8_t kSpeedShift = 5;
constexpr uint8_t kFramingMask = 0x1F;
// The speeds by code, in bits per second.
constexpr int32_t kSpeedsByCode[] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
constexpr uint8_t kSpeedCodes = sizeof kSpeedsByCode / sizeof kSpeedsByCode[0];
// Each code from the lowest speed on doubles the speed, counting on past
// the last code to the first: 300 (code 2) up to 38400 (code 1).
constexpr int32_t kLowestSpeed = 300;
constexpr uint8_t kLowestSpeedCode = 2;
constexpr int32_t kHighestSpeed = 38400;

}  // namespace Fossil
