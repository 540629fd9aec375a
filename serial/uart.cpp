#include "serial/uart.h"

// Placeholder until the driver lands: no port is ever open.
void ComOpen(int16_t) {}
void ComClose() {}
void ComSetParams(int32_t, int16_t, int16_t, int16_t) {}
bool ComCharReady() { return false; }
int16_t ComReadChar() { return -1; }
bool ComCarrier() { return false; }
void ComSendChar(uint8_t) {}
void ComSendString(StrRef) {}
