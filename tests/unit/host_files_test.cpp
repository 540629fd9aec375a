// File calls with DOS error numbers, and record reads with seeks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/services.h"
// The fixture header needs StrRef from above.
#include "fixture.h"
#include "platform/host/testing/testing.h"

namespace {

// Checks the DOS file calls against real files in a temporary directory that is mapped as drive C.
// SetUp lays out a read-only file, a directory, a FIFO, a link to a device and a read-only
// directory for the calls to meet. Open and Create reduce a call to its error number, closing the
// handle at once on success, so a table of cases can compare plain numbers. The later tests keep
// handles open and follow them through writes, seeks and reads, where each transfer reports its
// length through count and the result starts where the last one stopped.
class HostFiles : public ::testing::Test {
  protected:
    // The bare names given to chmod and mkfifo resolve against the process's current directory, so
    // these steps count on that being the temporary directory.
    void SetUp() override {
        HostTest::Reset();
        dir.Write("data.bin", "0123456789");
        dir.Write("ro.txt", "read only");
        chmod("ro.txt", 0444);
        std::filesystem::create_directories(dir.path() + "/sub");
        mkfifo("fifo", 0644);
        std::filesystem::create_symlink("/dev/zero", dir.path() + "/zero");
        dir.Write("rodir/in.txt", "in a read-only directory");
        // This comes after in.txt is written, because mode 0555 lets names be looked up and read
        // but not added or removed.
        chmod("rodir", 0555);
        HostTest::SetDrives("C=" + dir.path());
    }
    // Names can be removed only from a directory with write permission, so it is given back before
    // dir is destroyed. The full path keeps this independent of the current directory.
    void TearDown() override { chmod((dir.path() + "/rodir").c_str(), 0755); }

    TempDir dir;
};

// The handle is used only when the error is 0, and is closed again so that a row that succeeds
// leaves nothing open for the next.
uint16_t Open(const char* name, uint8_t mode) {
    int16_t handle;
    uint16_t error = FileOpen(name, mode, handle);
    if (error == 0) FileClose(handle);
    return error;
}

uint16_t Create(const char* name) {
    int16_t handle;
    uint16_t error = FileCreate(name, handle);
    if (error == 0) FileClose(handle);
    return error;
}

TEST_F(HostFiles, FailuresGiveDosErrorNumbers) {
    // Must stay a number that is not open. Open and Create close what they get, so the rows do not
    // use up handles on the way to it.
    constexpr int16_t kNotOpen = 99;
    uint8_t byte;
    uint16_t count;
    struct Case {
        const char* what;
        // A std::function holds both the plain lambdas and those that capture byte and count by
        // reference.
        std::function<uint16_t()> call;
        uint16_t error;
    };
    // Error 2 means that only the last name is missing, 3 that a directory on the way is missing:
    // NONE.TXT gives 2, NO\DATA.BIN gives 3. A refusal by kind or permission is 5, a handle that
    // is not open 6, a bad mode 12. The rows share one directory, so an erase that wrongly
    // succeeded would change what later rows find.
    const Case cases[] = {
        {"open a missing file", [] { return Open("NONE.TXT", FileMode::kRead); }, 2},
        {"open in a missing directory", [] { return Open("NO\\DATA.BIN", FileMode::kRead); }, 3},
        {"open a directory to read", [] { return Open("SUB", FileMode::kRead); }, 5},
        {"open a directory to read and write", [] { return Open("SUB", FileMode::kReadWrite); }, 5},
        {"open read-only to read and write", [] { return Open("RO.TXT", FileMode::kReadWrite); },
         5},
        {"open read-only to write", [] { return Open("RO.TXT", FileMode::kWrite); }, 5},
        {"open read-only to read", [] { return Open("RO.TXT", FileMode::kRead); }, 0},
        {"open with a bad mode", [] { return Open("DATA.BIN", 3); }, 12},
        // Only regular files open, and a FIFO without a writer does not hold
        // the open.
        {"open a FIFO to read", [] { return Open("FIFO", FileMode::kRead); }, 5},
        {"open a FIFO to write", [] { return Open("FIFO", FileMode::kWrite); }, 5},
        {"open a FIFO to read and write", [] { return Open("FIFO", FileMode::kReadWrite); }, 5},
        {"open a device to read", [] { return Open("ZERO", FileMode::kRead); }, 5},
        {"create over a FIFO", [] { return Create("FIFO"); }, 5},
        // A directory without write permission is a write-protected disk.
        {"open in a read-only directory to read", [] { return Open("RODIR\\IN.TXT", 0); }, 0},
        {"create in a read-only directory", [] { return Create("RODIR\\NEW.TXT"); }, 5},
        {"create over a file in a read-only directory", [] { return Create("RODIR\\IN.TXT"); }, 5},
        {"open in a read-only directory to write", [] { return Open("RODIR\\IN.TXT", 1); }, 5},
        {"erase in a read-only directory", [] { return FileErase("RODIR\\IN.TXT"); }, 5},
        {"create in a missing directory", [] { return Create("NO\\NEW.TXT"); }, 3},
        {"create over a read-only file", [] { return Create("RO.TXT"); }, 5},
        {"create over a directory", [] { return Create("SUB"); }, 5},
        {"erase a missing file", [] { return FileErase("NONE.TXT"); }, 2},
        {"erase in a missing directory", [] { return FileErase("NO\\DATA.BIN"); }, 3},
        {"erase a directory", [] { return FileErase("SUB"); }, 5},
        {"erase a read-only file", [] { return FileErase("RO.TXT"); }, 5},
        {"close a handle not open", [] { return FileClose(kNotOpen); }, 6},
        {"close standard input", [] { return FileClose(0); }, 6},
        {"read a handle not open", [&] { return FileRead(kNotOpen, &byte, 1, count); }, 6},
        {"write a handle not open", [&] { return FileWrite(kNotOpen, &byte, 1, count); }, 6},
        {"seek a handle not open", [] { return FileSeek(kNotOpen, 0); }, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error, c.call()) << c.what;
    // An error number alone does not show that nothing happened: the refused erases must have left
    // their targets, and the refused create must have left no new name.
    EXPECT_TRUE(dir.Exists("ro.txt"));
    EXPECT_TRUE(dir.Exists("sub"));
    EXPECT_TRUE(dir.Exists("rodir/in.txt"));
    EXPECT_FALSE(dir.Exists("rodir/new.txt"));
}

TEST_F(HostFiles, RecordsReadBackAtTheirOffsets) {
    std::string records;
    // The letters repeat every 26 bytes, which does not divide 128, so the records start
    // differently: offset 0 with A, 128 with Y (128 % 26 = 24) and 256 with W (256 % 26 = 22). A
    // read from the wrong record therefore shows.
    for (int i = 0; i < 300; ++i) records += static_cast<char>('A' + i % 26);
    int16_t handle;
    uint16_t count;
    ASSERT_EQ(0, FileCreate("USERS", handle));
    ASSERT_EQ(0, FileWrite(handle, records.data(), 300, count));
    EXPECT_EQ(300, count);
    ASSERT_EQ(0, FileClose(handle));
    // The first close gave the handle up, so the same number is now refused.
    EXPECT_EQ(DosError::kInvalidHandle, FileClose(handle));

    // The file was created as USERS, so this open also depends on the match without regard to
    // case.
    ASSERT_EQ(0, FileOpen("users", FileMode::kReadWrite, handle));
    char record[128];
    ASSERT_EQ(0, FileSeek(handle, 128));
    ASSERT_EQ(0, FileRead(handle, record, 128, count));
    EXPECT_EQ(128, count);
    EXPECT_EQ(records.substr(128, 128), std::string(record, 128));
    // The last record is short: fewer bytes and no error.
    ASSERT_EQ(0, FileSeek(handle, 256));
    ASSERT_EQ(0, FileRead(handle, record, 128, count));
    // 300 bytes less the 256 before this record leave 44.
    EXPECT_EQ(44, count);
    EXPECT_EQ(records.substr(256), std::string(record, 44));
    EXPECT_EQ(0, FileClose(handle));
}

// Reads come from a read-ahead of the file: a write or a seek after a read
// acts where the reads have come to, and the end of a file that grows later
// is no end for good.
TEST_F(HostFiles, ReadsWritesAndSeeksMeetAtOnePlace) {
    int16_t handle, other;
    uint16_t count;
    char text[16];
    ASSERT_EQ(0, FileOpen("DATA.BIN", FileMode::kReadWrite, handle));
    ASSERT_EQ(0, FileRead(handle, text, 3, count));
    EXPECT_EQ("012", std::string(text, count));
    // Three bytes have been read, so this lands at offset 3 and replaces "34". The next read must
    // go on at offset 5 with "56", not with bytes fetched before the write.
    ASSERT_EQ(0, FileWrite(handle, "ab", 2, count));
    ASSERT_EQ(0, FileRead(handle, text, 2, count));
    EXPECT_EQ("56", std::string(text, count));
    ASSERT_EQ(0, FileSeek(handle, 0));
    // The buffer takes 16 bytes and the file has 10, so this read also brings the handle to the
    // end of the file, which the next part needs.
    ASSERT_EQ(0, FileRead(handle, text, sizeof text, count));
    EXPECT_EQ("012ab56789", std::string(text, count));

    ASSERT_EQ(0, FileOpen("DATA.BIN", FileMode::kWrite, other));
    // Offset 10 is the end of the file, so the write makes it longer. The first handle stands at
    // 10 too and must now get the two new bytes.
    ASSERT_EQ(0, FileSeek(other, 10));
    ASSERT_EQ(0, FileWrite(other, "XY", 2, count));
    ASSERT_EQ(0, FileRead(handle, text, sizeof text, count));
    EXPECT_EQ("XY", std::string(text, count));
    FileClose(other);
    FileClose(handle);
}

// A file far longer than the read-ahead reads back whole in the text
// file's pieces.
TEST_F(HostFiles, ALongFileReadsBackInSmallPieces) {
    std::string content;
    // The pattern repeats every 251 bytes, which fits neither the 128-byte pieces nor a buffer
    // sized by a power of two, so a block lost or read twice changes the result.
    for (int i = 0; i < 200000; ++i) content += static_cast<char>(i * 7 % 251);
    dir.Write("long.bin", content);
    int16_t handle;
    ASSERT_EQ(0, FileOpen("LONG.BIN", FileMode::kRead, handle));
    std::string back;
    char piece[128];
    uint16_t count;
    // The first short piece ends the loop: 200000 is 1562 pieces of 128 and one of 64. With a
    // length that 128 divides, the last piece would have a count of 0.
    do {
        ASSERT_EQ(0, FileRead(handle, piece, sizeof piece, count));
        back.append(piece, count);
    } while (count == sizeof piece);
    EXPECT_EQ(content, back);
    FileClose(handle);
}

// The file itself allows both reading and writing, so the refusals can come only from the mode
// each handle was opened with.
TEST_F(HostFiles, AHandleDoesOnlyWhatItWasOpenedFor) {
    int16_t reader, writer;
    uint16_t count;
    char byte = 'x';
    ASSERT_EQ(0, FileOpen("DATA.BIN", FileMode::kRead, reader));
    ASSERT_EQ(0, FileOpen("DATA.BIN", FileMode::kWrite, writer));
    EXPECT_EQ(DosError::kAccessDenied, FileWrite(reader, &byte, 1, count));
    EXPECT_EQ(DosError::kAccessDenied, FileRead(writer, &byte, 1, count));
    FileClose(reader);
    FileClose(writer);
}

}  // namespace
