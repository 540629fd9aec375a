// libFuzzer target for everything the door reads from files: the eight drop
// files, the configuration file and the lock list KESTOR.LST.
//
// The first byte of an input chooses the file ('0' to '9', taken modulo 10);
// the rest are its bytes. PCBOARD.SYS takes the first 128 of them and USERS
// the remainder. Each run starts from a fresh emulated PC and door state in
// a private directory that is drive C:, so no path the input names reaches
// outside it. Every end of the program must come with exit code 0, but for
// a file the door cannot use and the stop of a DOOR32.SYS whose socket
// handle is missing or not open (exit code 1, with the message that goes to
// standard error).
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/config.h"
#include "door/fatal.h"
#include "door/state.h"
#include "dropfiles/readers.h"
#include "lock/lock_list.h"
#include "platform/host/host.h"
#include "platform/host/testing/testing.h"
#include "platform/textfile.h"

namespace {

constexpr size_t kPcboardSysBytes = 128;

std::filesystem::path workDir;

// The lock check's reading of KESTOR.LST: entry by entry up to the caller's
// name or the end of the list.
void ReadLockList() {
    TextFile list;
    if (TextOpen(list, "KESTOR.LST") != DosError::kNone) return;
    for (;;) {
        LockLine line;
        TextReadLine(list, line);
        LockName name;
        LockReason reason;
        SplitLockLine(line, name, reason);
        Capitalise(name);
        Capitalise(reason);
        if (TextEof(list) || StrEqual(Door.UserName, name)) break;
    }
    TextClose(list);
}

struct Target {
    const char* file;  // under node/, or in the current directory when local
    bool local;
    void (*run)();
};

constexpr Target kTargets[] = {
    {"DOOR.SYS", false, ReadDoorSys},         {"DORINFO1.DEF", false, ReadDorinfo1Def},
    {"CALLINFO.BBS", false, ReadCallinfoBbs}, {"SFDOORS.DAT", false, ReadSfdoorsDat},
    {"TRIBBS.SYS", false, ReadTribbsSys},     {"CHAIN.TXT", false, ReadChainTxt},
    {"PCBOARD.SYS", false, ReadPcboardSys},   {"KESTOR.CFG", true, ReadConfiguration},
    {"KESTOR.LST", true, ReadLockList},       {"DOOR32.SYS", false, ReadDoor32Sys},
};

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
}

// Makes the work directory afresh, holding only the empty drop-file
// directory, and enters it (again, should something have removed it).
void ClearWorkDir() {
    std::filesystem::remove_all(workDir);
    std::filesystem::create_directories(workDir / "node");
    std::filesystem::current_path(workDir);
}

}  // namespace

// Makes the private work directory and enters it; it is removed again when
// the run ends normally.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/kestor-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    workDir = pattern;
    std::filesystem::current_path(workDir);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(workDir, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Target& target = kTargets[static_cast<uint8_t>(data[0] - '0') % std::size(kTargets)];
    ++data;
    --size;

    ClearWorkDir();
    if (target.run == ReadPcboardSys) {
        size_t sysBytes = size < kPcboardSysBytes ? size : kPcboardSysBytes;
        WriteFile(workDir / "node" / "PCBOARD.SYS", data, sysBytes);
        WriteFile(workDir / "node" / "USERS", data + sysBytes, size - sysBytes);
    } else {
        WriteFile((target.local ? workDir : workDir / "node") / target.file, data, size);
    }

    HostTest::Reset();
    HostTest::SetDrives("C=" + workDir.string());
    HostTest::SetArgs({"KESTOR.CFG"});
    Door = DoorState();
    Door.DropFilePath = "node\\";
    Door.UserName = "John Smith";
    int code = HostTest::RunToExit(target.run);
    bool reportedStop = code == kExitFault && !Host::StartFaultMessage().empty();
    if (code != -1 && code != 0 && !reportedStop) abort();
    return 0;
}
