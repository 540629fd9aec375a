// The UART driver: one serial port to the caller, received through the
// UART's interrupt into a ring, sent by polling with flow control.
#pragma once

#include <stdint.h>

#include "platform/str.h"

void ComOpen(int16_t port);
void ComClose();
void ComSetParams(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits);
bool ComCharReady();
int16_t ComReadChar();
bool ComCarrier();
void ComSendChar(uint8_t ch);
void ComSendString(StrRef text);
