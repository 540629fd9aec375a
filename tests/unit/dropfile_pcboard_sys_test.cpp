// PCBOARD.SYS and USERS: the byte offsets of both records, the record
// number, blank and NUL padding, the port byte, short files and the order of
// the existence tests.
#include "dropfile_run.h"
#include "dropfiles/readers.h"

namespace {

// Bytes put into a record at an offset.
std::string Put(std::string record, size_t offset, const std::string& bytes) {
    // Overwrites as many bytes as it is given, so the record keeps its length only while offset
    // plus size stays within it: ten bytes at 125 would stretch 128 to 135. An offset behind the
    // end throws std::out_of_range.
    record.replace(offset, bytes.size(), bytes);
    return record;
}

// Low byte first: Word(45) gives 2D 00 and Word(40000), which is 0x9C40, gives 40 9C. The braces
// build the string from two chars, so a zero byte is kept and does not end it.
std::string Word(uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A PCBOARD.SYS record of 128 bytes naming a USERS record.
std::string PcboardSys(uint16_t userRecord) {
    // Blanks fill whatever is not set below, which is what pads the name up to the minutes at byte
    // 109.
    std::string r(128, ' ');
    r = Put(r, 0, "-1 0-1 0 0");
    r = Put(r, 10, "1");                 // error-corrected
    r = Put(r, 11, "Y");                 // graphics
    r = Put(r, 18, "9600 ");             // speed
    r = Put(r, 23, Word(userRecord));    // record in USERS
    r = Put(r, 84, "JOHN SMITH");        // name, blank-padded
    r = Put(r, 109, Word(45));           // minutes
    // One byte of value 3, not the digit '3'; the port below is a digit character instead.
    r = Put(r, 111, std::string(1, 3));  // node
    // The port comes out as the character less '0': '2' gives 2, and a blank gives 32 - 48 = -16,
    // as a row below expects.
    r = Put(r, 125, "2");                // port
    return r;
}
const std::string kPcboard = PcboardSys(1);

// A USERS record of 400 bytes.
std::string UserRecord(const std::string& location, const std::string& phone, uint8_t security) {
    // The record is exactly 400 bytes, since UserRecord results are joined end to end and found by
    // multiplying.
    std::string r(400, '\0');
    r = Put(r, 0, "JOHN SMITH               ");
    // The location must not exceed 24 bytes, nor the phone 13: the subtraction is unsigned, so a
    // longer text would ask for a huge padding and throw.
    r = Put(r, 25, location + std::string(24 - location.size(), ' '));
    r = Put(r, 61, phone + std::string(13 - phone.size(), ' '));
    // A binary byte, not digits. 255 is a negative value where char is signed, so record 3 shows
    // that the reader takes it as unsigned.
    r[107] = static_cast<char>(security);
    return r;
}
// Records count from 1 and record n starts at (n - 1) * 400: 0, 400 and 800 here, with the file
// ending at 1200. Record 4 would therefore start right at the end.
const std::string kUsers = UserRecord("SPRINGFIELD, IL", "555-123-4567", 100) +
                           UserRecord("SHELBYVILLE", "555-000-0002", 20) +
                           UserRecord("  CAPITAL CITY", " 555-000-0003", 255);

// The blank after \xfe also ends the hex escape; an E directly behind it would be taken as another
// hex digit.
const char* const kSysReading = "\xfe ERROR reading from file: SUB\\PCBOARD.SYS!";
const char* const kUsersReading = "\xfe ERROR reading from file: SUB\\USERS!";

TEST(ReadPcboardSys, FillsTheFieldsOfBothRecords) {
    const std::string nulName = "JOHN SMITH" + std::string(15, '\0');
    RunDropTable(
        ReadPcboardSys,
        {
            {"record 1",
             {{"PCBOARD.SYS", kPcboard}, {"USERS", kUsers}},
             {"ComPort=2", "ErrorCorrected=true", "NodeNumber=3", "BaudRate=9600",
              "UserName=JOHN SMITH", "Alias=JOHN SMITH", "Location=SPRINGFIELD, IL",
              "AnsiEnabled=true", "SecurityLevel=100", "MinutesLeft=45",
              "PhoneNumber=555-123-4567"},
             nullptr},
            {"record 3 starts at byte 800; its byte 107 is unsigned",
             {{"PCBOARD.SYS", PcboardSys(3)}, {"USERS", kUsers}},
             {"Location=CAPITAL CITY", "PhoneNumber=555-000-0003", "SecurityLevel=255"},
             nullptr},
            {"bytes behind the first 128 are not read",
             {{"PCBOARD.SYS", kPcboard + "garbage"}, {"USERS", kUsers}},
             {"UserName=JOHN SMITH"},
             nullptr},
            {"a speed with a leading blank",
             {{"PCBOARD.SYS", Put(kPcboard, 18, " 2400")}, {"USERS", kUsers}},
             {"BaudRate=2400"},
             nullptr},
            {"a local connection",
             {{"PCBOARD.SYS", Put(kPcboard, 18, "Local")}, {"USERS", kUsers}},
             {"BaudRate=0"},
             nullptr},
            {"a name padded with NUL bytes keeps them",
             {{"PCBOARD.SYS", Put(kPcboard, 84, nulName)}, {"USERS", kUsers}},
             {"UserName=" + nulName, "Alias=" + nulName},
             nullptr},
            {"the flags are exact",
             {{"PCBOARD.SYS", Put(Put(kPcboard, 10, "0"), 11, "y")}, {"USERS", kUsers}},
             {"ErrorCorrected=false", "AnsiEnabled=false"},
             nullptr},
            {"graphics N",
             {{"PCBOARD.SYS", Put(kPcboard, 11, "N")}, {"USERS", kUsers}},
             {"AnsiEnabled=false"},
             nullptr},
            {"a blank port byte gives -16",
             {{"PCBOARD.SYS", Put(kPcboard, 125, " ")}, {"USERS", kUsers}},
             {"ComPort=-16"},
             nullptr},
            {"minutes and node are taken as stored",
             {{"PCBOARD.SYS", Put(Put(kPcboard, 109, Word(0xFFFF)), 111, "\xff")},
              {"USERS", kUsers}},
             {"MinutesLeft=-1", "NodeNumber=255"},
             nullptr},
            {"PCBOARD.SYS shorter than 128 bytes",
             {{"PCBOARD.SYS", kPcboard.substr(0, 127)}, {"USERS", kUsers}},
             {"UserName=", "ComPort=0", "MinutesLeft=60", "AnsiEnabled=true", "NodeNumber=1"},
             kSysReading},
            {"USERS of two and a half records",
             {{"PCBOARD.SYS", PcboardSys(3)}, {"USERS", kUsers.substr(0, 1000)}},
             {"UserName=", "ComPort=0", "Location=", "MinutesLeft=60", "AnsiEnabled=true",
              "BaudRate=0"},
             kUsersReading},
            {"record 0",
             {{"PCBOARD.SYS", PcboardSys(0)}, {"USERS", kUsers}},
             {"UserName=", "SecurityLevel=0"},
             kUsersReading},
            {"a record behind the end",
             {{"PCBOARD.SYS", PcboardSys(4)}, {"USERS", kUsers}},
             {"UserName="},
             kUsersReading},
            {"no PCBOARD.SYS", {{"USERS", kUsers}}, {}, "\xfe ERROR: SUB\\PCBOARD.SYS not found!"},
            {"USERS is tested before PCBOARD.SYS is read",
             {{"PCBOARD.SYS", kPcboard.substr(0, 10)}},
             {},
             "\xfe ERROR: SUB\\USERS not found!"},
            {"a directory named USERS",
             {{"PCBOARD.SYS", kPcboard}, {"USERS/x", ""}},
             {},
             "\xfe ERROR: SUB\\USERS not found!"},
            {"USERS.SYS beside it instead of USERS: the message names both",
             {{"PCBOARD.SYS", kPcboard}, {"USERS.SYS", kUsers.substr(0, 400)}},
             {"UserName=", "ComPort=0"},
             "\xfe ERROR: SUB\\USERS not found! The door needs the user file USERS, not "
             "USERS.SYS."},
            {"USERS beside USERS.SYS is read",
             {{"PCBOARD.SYS", kPcboard}, {"USERS", kUsers}, {"USERS.SYS", ""}},
             {"UserName=JOHN SMITH", "Location=SPRINGFIELD, IL"},
             nullptr},
        });
}

// Record numbers are unsigned and the offset is computed in 32 bits, so a
// record past 32768 is read (the file is sparse up to it).
TEST(ReadPcboardSys, ReadsRecordsPastTheSignedRange) {
    // Taken as a signed 16-bit number, 40000 would be -25536 and the offset would be negative.
    const uint16_t record = 40000;
    TempDir dir;
    // resize_file needs an existing file, and this call creates both the directory and the empty
    // file.
    dir.Write("sub/USERS", "");
    std::filesystem::path users = std::filesystem::path(dir.path()) / "sub" / "USERS";
    // Leaves 39999 * 400 = 15,999,600 bytes in front, so the record appended next starts exactly
    // where record 40000 belongs.
    std::filesystem::resize_file(users, (record - 1) * 400ull);
    // Append mode matters: opening for plain output would cut the file back to nothing. The
    // temporary stream is closed at the end of the statement, before the reader opens the file.
    std::ofstream(users, std::ios::binary | std::ios::app) << UserRecord("FAR AWAY", "1", 9);

    // Only PCBOARD.SYS is passed; RunReader writes the files it is given and leaves the USERS file
    // already in "sub" alone.
    ReaderOutcome outcome = RunReader(dir, ReadPcboardSys, {{"PCBOARD.SYS", PcboardSys(record)}});
    EXPECT_FALSE(outcome.ended) << outcome.report;
    EXPECT_EQ(ToStd(Door.Location), "FAR AWAY");
    EXPECT_EQ(Door.SecurityLevel, 9);
}

}  // namespace
