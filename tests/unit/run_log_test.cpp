// The run's line in the log: what it says for a denial, a fault or both, and
// that a line too long for the log keeps its end.
#include "run/run_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "door/fatal.h"
#include "door/state.h"
#include "fixture.h"
#include "platform/host/testing/testing.h"

namespace {

std::string LogAfter(const std::function<void()>& run) {
    TempDir dir;
    HostTest::Reset();
    HostTest::SetDrives("C=" + dir.path());
    HostTest::SetTime(23, 59, 58);
    unsetenv("KESTOR_LOG");
    run();
    std::ifstream in(dir.path() + "/KESTOR.LOG", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RunLogLine, SaysTheDenialTheFaultOrBoth) {
    struct Case {
        const char* name;
        const char* denied;        // nullptr: the caller was not denied
        uint8_t code;              // the exit code the program ends with
        const char* pendingFault;  // the kept fault the shutdown ends with
        const char* doorFault;     // the fault DoorFatal kept
        const char* line;          // after the stamp; "" for no line
    };
    const Case cases[] = {
        {"a denial", "Too Many Complaints", 0, nullptr, "",
         "node 7 \"John Doe\" denied: Too Many Complaints"},
        {"a pass", nullptr, 0, nullptr, "", ""},
        {"another end with exit code 0 after a fault kept nothing", nullptr, 0, nullptr, "ERROR: x",
         ""},
        {"a fault", nullptr, kExitFault, nullptr, "ERROR: Unable to read KESTOR.LST!",
         "node 7 \"John Doe\" fault: ERROR: Unable to read KESTOR.LST!"},
        {"a kept fault loses its square", "X", 0, "\xfe ERROR: Unable to create KESTOR.USR!", "",
         "node 7 \"John Doe\" denied: X; fault: ERROR: Unable to create KESTOR.USR!"},
        {"exit code 1 without a message", nullptr, kExitFault, nullptr, "",
         "node 7 \"John Doe\" fault: exit code 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = LogAfter([&c] {
            Door.NodeNumber = 7;
            Door.UserName = "John Doe";
            Door.FaultText = c.doorFault;
            if (c.denied != nullptr) LogDenial(c.denied);
            WriteRunLog(c.code, c.pendingFault);
        });
        if (*c.line == '\0') {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_TRUE(std::regex_match(
                log, std::regex(R"(\d{4}-\d\d-\d\d 23:59:58 )" + std::string(c.line) + "\n")))
                << log;
        }
    }
}

TEST(RunLogLine, ALineTooLongKeepsItsEnd) {
    const std::string fault(200, 'f');
    const std::string log = LogAfter([&fault] {
        Door.UserName = std::string(200, 'n').c_str();
        Door.FaultText = fault.c_str();
        WriteRunLog(kExitFault, nullptr);
    });
    ASSERT_EQ(log.size(), 255u);
    EXPECT_EQ(log.back(), '\n');
    EXPECT_EQ(log.find('\n'), 254u);
}

}  // namespace
