// DOS names on the host file system: the drive map, backslashes, letter
// case, new files, and the current drive and directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/services.h"
// The fixture header needs StrRef from above.
#include "fixture.h"
#include "platform/host/files.h"
#include "platform/host/testing/testing.h"

namespace {

// Checks how DOS names become host paths, with a temporary directory as drive C and its bbs
// subdirectory as drive D. SetUp creates names in mixed case, so a lookup that needs the exact
// case fails. The first test asks MapDosPath directly; the others create files and change
// directories through the DOS calls, then compare the result with what the host's own file system
// shows.
class HostPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        HostTest::Reset();
        dir.Write("door.sys", "C");
        dir.Write("bbs/Node1/door.sys", "node");
        dir.Write("bbs/Node1/Notes.TXT", "notes");
        std::filesystem::create_directories(dir.path() + "/bbs/Other");
        // The map takes a lower-case letter and a closing slash: the tests reach this drive as D:,
        // and its paths come out without a doubled slash.
        HostTest::SetDrives("C=" + dir.path() + ",d=" + dir.path() + "/bbs/");
    }

    // A set, because directory_iterator promises no order. The names keep the host's spelling, so
    // a second file that differs only in case would show.
    std::set<std::string> Names(const std::string& sub) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() + sub)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    static std::string CurrentDir() {
        String path;
        EXPECT_EQ(0, GetCurrentDir(path));
        return ToStd(path);
    }

    TempDir dir;
};

TEST_F(HostPaths, DosNamesFindTheHostFiles) {
    struct Case {
        const char* name;
        const char* path;  // below the temporary directory
        uint16_t error;
    };
    // A missing last name is no error and keeps its spelling, as KESTOR.USR does, but a missing
    // directory before it is. Going up stops at the drive's root: D:\..\DOOR.SYS stays in bbs,
    // finds no such file there and so keeps its capitals. Blanks at the end of each part are
    // dropped.
    const Case cases[] = {
        {"door.sys", "/door.sys", 0},
        {"DOOR.SYS", "/door.sys", 0},
        {"C:\\BBS\\NODE1\\DOOR.SYS", "/bbs/Node1/door.sys", 0},
        {"c:/bbs/node1/notes.txt", "/bbs/Node1/Notes.TXT", 0},
        {"bbs\\node1\\KESTOR.USR", "/bbs/Node1/KESTOR.USR", 0},
        {"\\BBS\\..\\..\\..\\DOOR.SYS", "/door.sys", 0},
        {".\\BBS\\.\\NODE1\\", "/bbs/Node1", 0},
        {"D:\\NODE1\\DOOR.SYS", "/bbs/Node1/door.sys", 0},
        {"D:node1", "/bbs/Node1", 0},
        {"D:\\..\\DOOR.SYS", "/bbs/DOOR.SYS", 0},
        {"C:\\NOPE\\DOOR.SYS", nullptr, DosError::kPathNotFound},
        {"DOOR.SYS\\X", nullptr, DosError::kPathNotFound},
        {"E:\\DOOR.SYS", nullptr, DosError::kPathNotFound},
        {"C:\\BBS\\NODE1 \\", "/bbs/Node1", 0},
        {"C:\\BBS  \\NODE1\\DOOR.SYS  ", "/bbs/Node1/door.sys", 0},
        {"bbs \\node1 \\notes.txt ", "/bbs/Node1/Notes.TXT", 0},
        {"C:\\ BBS\\DOOR.SYS", nullptr, DosError::kPathNotFound},  // leading blanks count
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(c.error, Host::MapDosPath(c.name, path)) << c.name;
        if (c.path != nullptr) {
            EXPECT_EQ(dir.path() + c.path, path) << c.name;
        }
    }
}

TEST_F(HostPaths, CreateReusesAnExistingNameAndWritesANewOneAsGiven) {
    int16_t handle;
    ASSERT_EQ(0, FileCreate("BBS\\NODE1\\DOOR.SYS", handle));
    EXPECT_EQ(0, FileClose(handle));
    ASSERT_EQ(0, FileCreate("bbs\\NODE1\\KESTOR.USR", handle));
    EXPECT_EQ(0, FileClose(handle));
    // DOOR.SYS must have reused door.sys, so there are three names and not four.
    EXPECT_EQ((std::set<std::string>{"KESTOR.USR", "Notes.TXT", "door.sys"}), Names("/bbs/Node1"));
    // Create also empties the file it reuses: it held the four bytes of "node".
    EXPECT_EQ(0u, std::filesystem::file_size(dir.path() + "/bbs/Node1/door.sys"));
}

TEST_F(HostPaths, EachDriveKeepsItsCurrentDirectory) {
    // Drives count from 0 for A, so C is 2 and D is 3.
    EXPECT_EQ(2, GetDrive());
    EXPECT_EQ("C:\\", CurrentDir());
    EXPECT_EQ(0, ChangeDir("BBS\\NODE1"));
    // The answer has the spelling of the directories on the host, not the one typed.
    EXPECT_EQ("C:\\bbs\\Node1", CurrentDir());
    EXPECT_EQ(dir.path() + "/bbs/Node1", std::filesystem::current_path().string());

    // Another drive's directory changes without leaving this one.
    EXPECT_EQ(0, ChangeDir("D:\\OTHER"));
    EXPECT_EQ("C:\\bbs\\Node1", CurrentDir());
    EXPECT_EQ(0, SetDrive(3));
    EXPECT_EQ(3, GetDrive());
    EXPECT_EQ("D:\\Other", CurrentDir());
    EXPECT_EQ(0, SetDrive(2));
    EXPECT_EQ("C:\\bbs\\Node1", CurrentDir());

    EXPECT_EQ(DosError::kInvalidDrive, SetDrive(4));
    EXPECT_EQ(DosError::kPathNotFound, ChangeDir("NOPE"));
    // The current directory holds a door.sys, but as a file, so it cannot be entered.
    EXPECT_EQ(DosError::kPathNotFound, ChangeDir("DOOR.SYS"));
    EXPECT_EQ(DosError::kPathNotFound, ChangeDir("E:\\"));
    // None of the refused calls may have moved the drive or its directory.
    EXPECT_EQ("C:\\bbs\\Node1", CurrentDir());
}

}  // namespace
