// The door layer's global state: the caller record that the drop file (or
// the local logon) fills, the settings from the configuration file and the
// command line, and what start-up records for the rest of the run. Every
// subsystem reads and writes the fields directly.
//
// LocalAttr, the local screen's current attribute, lives with the text window
// (platform/textwin.h).
#pragma once

#include <stdint.h>

#include "platform/services.h"
#include "platform/str.h"

struct DoorState {
    // Caller record.
    String UserName;
    String FirstName;
    String Alias;
    String Location;
    String PhoneNumber;
    int16_t SecurityLevel = 0;
    int16_t MinutesLeft = 60;
    bool AnsiEnabled = true;
    int32_t BaudRate = 0;  // 0: the door runs local
    int16_t ComPort = 0;
    int16_t NodeNumber = 1;
    bool ErrorCorrected = false;

    // Door-run settings.
    String DoorName;
    String DropFilePath;
    int32_t LockedBaud = 0;  // 0: not locked
    int16_t IrqOverride = 0;

    // Recorded at start-up.
    uint16_t StartHour = 0;
    uint16_t StartMinute = 0;
    uint16_t StartSecond = 0;

    // Door control flags.
    bool StatusHelpShown = false;
    bool InChat = false;

    // The message of a file fault kept for the end of the run, or null
    // (door/fatal.h).
    const char* PendingFault = nullptr;

    // What the log of the run records (run/run_log.h): the reason shown to
    // a denied caller (empty for one who was not), and the message of the
    // fault that ends the door. Both are views of texts kept by the lock
    // check and by DoorFatal, which end the program from inside their own
    // run, so that the texts outlast the shutdown.
    StrRef DeniedReason;
    StrRef FaultText;
};

extern DoorState Door;

// The door runs remote exactly when a connection speed is known.
inline bool DoorRemote() {
    return Door.BaudRate != 0;
}
