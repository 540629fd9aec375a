#include "control/key_input.h"

#include "door/state.h"
#include "platform/services.h"
#include "serial/uart.h"

uint8_t ReadLocalKey() {
    uint8_t key = ReadKey();
    if (key != 0) return key;
    ReadKey();  // the scan code; the hot keys come with the watchdogs
    return 0;
}

// A plain wait for now: the watchdogs and hot keys come with door control.
uint8_t DoorGetKey() {
    for (;;) {
        if (KeyPressed()) {
            uint8_t key = ReadLocalKey();
            if (key != 0) return key;
        } else if (DoorRemote() && ComCharReady()) {
            return static_cast<uint8_t>(ComReadChar());
        } else {
            Delay(10);
        }
    }
}
