// libFuzzer target for the configuration file and what it leads to: the
// file named on the command line, the second argument, and then either the
// local logon at the keyboard or the drop-file reader of the BBS type.
//
// An input is a byte that chooses the second argument (none, /L, /l or an
// interrupt number, which the reader passes over), a byte giving the length
// of the configuration file, that many bytes of it, and the rest: with /L the
// keys typed at the logon, else the bytes of every drop file in C:\NODE, the
// directory the seeds name on line 2. Drive C: is the process's private
// directory and the current one during the run, so relative names stay in it
// too. The run must return, or end in an ordinary way (support.h); after a
// local logon the caller has a name.
#include <stdint.h>

#include <iterator>
#include <string>
#include <vector>

#include "door/state.h"
#include "fuzz/support.h"
#include "platform/host/testing/testing.h"
#include "run/config.h"

namespace {

constexpr const char* kConfigFile = "KESTOR.CFG";
constexpr const char* kDropDir = "NODE";
constexpr const char* kSecondArguments[] = {nullptr, "/L", "/l", "5"};
constexpr const char* kDropFiles[] = {
    "DOOR.SYS",  "DORINFO1.DEF", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS",
    "CHAIN.TXT", "PCBOARD.SYS",  "USERS",        "DOOR32.SYS",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const char* second = kSecondArguments[input.Byte() % std::size(kSecondArguments)];
    std::string config;
    for (uint8_t length = input.Byte(); length > 0 && input.Left() > 0; --length) {
        config += static_cast<char>(input.Byte());
    }
    const std::string rest = input.Rest();
    const bool localLogon = second != nullptr && (second[1] == 'L' || second[1] == 'l');

    Fuzz::ClearWorkDir({kDropDir});
    Fuzz::WriteFile(Fuzz::WorkDir() / kConfigFile, config);
    for (const char* name : kDropFiles) Fuzz::WriteFile(Fuzz::WorkDir() / kDropDir / name, rest);
    Fuzz::WorkDirEntered entered;

    HostTest::Reset();
    HostTest::SetDrives("C=" + Fuzz::WorkDir().string());
    std::vector<std::string> args = {kConfigFile};
    if (second != nullptr) args.push_back(second);
    HostTest::SetArgs(args);
    if (localLogon) HostTest::PushKeys(rest);
    int code = HostTest::RunToExit(ReadConfiguration);
    if (code != -1 && !Fuzz::OrdinaryEnd(code)) {
        Fuzz::Fail("configuration: exit code " + std::to_string(code));
    }
    if (code == -1 && localLogon && Door.UserName.Empty()) Fuzz::Fail("logon without a name");
    return 0;
}
