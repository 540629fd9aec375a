#include "door/fatal.h"
#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"
#include "platform/services.h"

namespace {

constexpr DropFile kPcboardSys = {"PCBOARD.SYS", kReadingFromFile, "!"};
constexpr DropFile kUsers = {"USERS", kReadingFromFile, "!"};
// The per-caller file some boards write beside PCBOARD.SYS instead of USERS.
constexpr const char* kUsersSys = "USERS.SYS";

constexpr uint16_t kSysRecordSize = 128;
constexpr uint16_t kUserRecordSize = 400;

// Offsets in PCBOARD.SYS.
constexpr uint8_t kSysErrorCorrected = 10;
constexpr uint8_t kSysAnsi = 11;
constexpr uint8_t kSysSpeed = 18;
constexpr uint8_t kSysSpeedLength = 5;
constexpr uint8_t kSysUserRecord = 23;
constexpr uint8_t kSysName = 84;
constexpr uint8_t kSysNameLength = 25;
constexpr uint8_t kSysMinutes = 109;
constexpr uint8_t kSysNode = 111;
constexpr uint8_t kSysPort = 125;

// Offsets in a USERS record.
constexpr uint8_t kUserLocation = 25;
constexpr uint8_t kUserLocationLength = 24;
constexpr uint8_t kUserPhone = 61;
constexpr uint8_t kUserPhoneLength = 13;
constexpr uint8_t kUserSecurity = 107;

// A 16-bit value stored low byte first.
uint16_t Word(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// A text field taken byte for byte into target, then trimmed of blanks at
// both ends.
void TakeField(String& target, const uint8_t* bytes, uint8_t length) {
    target = StrRef(reinterpret_cast<const char*>(bytes), length);
    TrimBlanks(target);
}

// Opens a record file that the existence test has passed, for reading; a
// failed open gives the opening report.
int16_t OpenRecordFile(const DropFile& file) {
    int16_t handle;
    if (FileOpen(DropFileFullName(file), FileMode::kRead, handle) != DosError::kNone) {
        ReportOpening(file);
    }
    return handle;
}

// Positions at offset and reads one whole record of count bytes, then closes
// the file; any fault, a short record included, gives the reading report.
void ReadRecord(const DropFile& file, bool positioned, uint32_t offset, uint8_t* record,
                uint16_t count) {
    int16_t handle = OpenRecordFile(file);
    uint16_t got = 0;
    bool read = positioned && FileSeek(handle, offset) == DosError::kNone &&
                FileRead(handle, record, count, got) == DosError::kNone && got == count;
    if (FileClose(handle) != DosError::kNone || !read) ReportReading(file);
}

// The existence test of one of the two files, with its not-found report.
void RequireFile(const DropFile& file) {
    if (!FileExists(DropFileFullName(file))) ReportNotFound(file);
}

// USERS, the BBS's user file of 400-byte records. Some boards write
// USERS.SYS beside PCBOARD.SYS instead, which is a record of the caller
// alone: the message then names both files, so that the sysop learns what
// the door needs, not only what is missing.
void RequireUsers() {
    if (FileExists(DropFileFullName(kUsers))) return;
    String usersSys = Door.DropFilePath;
    usersSys.Append(kUsersSys);
    if (!FileExists(usersSys)) ReportNotFound(kUsers);
    String text("\xfe ERROR: ");
    text.Append(UpperCase(Door.DropFilePath));
    text.Append("USERS not found! The door needs the user file USERS, not USERS.SYS.");
    DoorFatal(text);
}

}  // namespace

// PCBOARD.SYS gives the connection and the number of the caller's record in
// USERS, which gives location, phone and security level. Both files are read
// whole before any field is assigned. The records live on the stack: they
// are needed at start-up only, and KESTOR.COM's memory stays small for the
// sysop's shell.
void ReadPcboardSys() {
    uint8_t sysRecord[kSysRecordSize];
    uint8_t userRecord[kUserRecordSize];
    RequireFile(kPcboardSys);
    RequireUsers();
    ReadRecord(kPcboardSys, true, 0, sysRecord, kSysRecordSize);
    uint16_t number = Word(sysRecord + kSysUserRecord);
    ReadRecord(kUsers, number != 0, static_cast<uint32_t>(number - 1u) * kUserRecordSize,
               userRecord, kUserRecordSize);

    Door.ComPort = static_cast<int16_t>(sysRecord[kSysPort] - '0');
    Door.ErrorCorrected = sysRecord[kSysErrorCorrected] == '1';
    Door.NodeNumber = sysRecord[kSysNode];
    String speed;
    TakeField(speed, sysRecord + kSysSpeed, kSysSpeedLength);
    if (!ConvertNumber(speed, Door.BaudRate)) Door.BaudRate = 0;
    TakeField(Door.UserName, sysRecord + kSysName, kSysNameLength);
    Door.Alias = Door.UserName;
    TakeField(Door.Location, userRecord + kUserLocation, kUserLocationLength);
    Door.AnsiEnabled = sysRecord[kSysAnsi] == 'Y';
    Door.SecurityLevel = userRecord[kUserSecurity];
    Door.MinutesLeft = static_cast<int16_t>(Word(sysRecord + kSysMinutes));
    TakeField(Door.PhoneNumber, userRecord + kUserPhone, kUserPhoneLength);
}
