// libFuzzer target for the drop files: the eight readers, each on bytes of
// its own file.
//
// The first byte of an input chooses the file ('0' to '7', taken modulo 8);
// the rest are its bytes. PCBOARD.SYS takes the first 128 of them and USERS
// the remainder. Each run starts from a fresh emulated PC and door state,
// with drive C: the process's private directory, in which the drop files
// lie under NODE; the door names them by absolute DOS path, so no path the
// input names reaches outside it. Every end of the program is an ordinary
// one (support.h): exit code 0, or 1 with its message, such as the stop of a
// DOOR32.SYS whose socket handle is missing or not open.
#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "door/state.h"
#include "dropfiles/readers.h"
#include "fuzz/support.h"
#include "platform/host/testing/testing.h"

namespace {

constexpr size_t kPcboardSysBytes = 128;
constexpr const char* kDropDir = "NODE";

struct Target {
    const char* file;
    void (*run)();
};

constexpr Target kTargets[] = {
    {"DOOR.SYS", ReadDoorSys},         {"DORINFO1.DEF", ReadDorinfo1Def},
    {"CALLINFO.BBS", ReadCallinfoBbs}, {"SFDOORS.DAT", ReadSfdoorsDat},
    {"TRIBBS.SYS", ReadTribbsSys},     {"CHAIN.TXT", ReadChainTxt},
    {"PCBOARD.SYS", ReadPcboardSys},   {"DOOR32.SYS", ReadDoor32Sys},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    if (input.Left() == 0) return 0;
    const Target& target = kTargets[static_cast<uint8_t>(input.Byte() - '0') % std::size(kTargets)];
    const std::string bytes = input.Rest();

    Fuzz::ClearWorkDir({kDropDir});
    const auto dropDir = Fuzz::WorkDir() / kDropDir;
    if (target.run == ReadPcboardSys) {
        Fuzz::WriteFile(dropDir / "PCBOARD.SYS", bytes.substr(0, kPcboardSysBytes));
        Fuzz::WriteFile(dropDir / "USERS", bytes.substr(std::min(bytes.size(), kPcboardSysBytes)));
    } else {
        Fuzz::WriteFile(dropDir / target.file, bytes);
    }

    HostTest::Reset();
    HostTest::SetDrives("C=" + Fuzz::WorkDir().string());
    Door.DropFilePath = "C:\\NODE\\";
    Door.UserName = "John Smith";
    int code = HostTest::RunToExit(target.run);
    if (code != -1 && !Fuzz::OrdinaryEnd(code)) {
        Fuzz::Fail(std::string(target.file) + ": exit code " + std::to_string(code));
    }
    return 0;
}
