// libFuzzer target for the lock check itself: the real LockCheck on a lock
// list and a caller name from the input, run to its end with the denial
// screen's key wait answered by a scripted Enter.
//
// An input is a flags byte, the caller's name up to the first line feed (a
// name from a drop file or the logon never holds one), and the bytes of
// KESTOR.LST. The flags give the caller's ANSI setting, a marker KESTOR.USR
// left by an earlier run, a list that is missing or a directory in place of
// a file, and KESTOR_EXEMPT set to "-" (nobody exempt) or unset. The run happens in the process's
// private directory, drive C: and the current one, as the list and the marker are opened by bare
// names.
//
// The end must be one of the door's ordinary ones: exit code 0, or 1 at a
// file the door cannot use. After an end with 0 the marker exists exactly
// when the caller is on the list (the exempt caller leaves it as it was).
// That is checked for names shorter than a list name's maximum; a name of
// that length can match a cut entry, by the list's own rules.
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "door/state.h"
#include "fuzz/support.h"
#include "lock/lock_check.h"
#include "lock/lock_list.h"
#include "platform/host/testing/testing.h"
#include "platform/services.h"
#include "platform/textfile.h"
#include "tests/unit/screen_support.h"

namespace {

constexpr const char* kListFile = "KESTOR.LST";
constexpr const char* kMarkerFile = "KESTOR.USR";

namespace Flag {
constexpr uint8_t kCallerHasAnsi = 0x01;
constexpr uint8_t kStaleMarker = 0x02;
constexpr uint8_t kNoList = 0x04;
constexpr uint8_t kListIsDirectory = 0x08;
constexpr uint8_t kNobodyExempt = 0x10;
}  // namespace Flag

// Whether the caller is on the list: some line's capitalised name is the
// caller's name in any letter case. A list that does not open is one empty line.
bool Listed(StrRef caller) {
    TextFile list;
    uint16_t error = TextOpen(list, kListFile);
    if (error == DosError::kFileNotFound) return false;
    if (error != DosError::kNone) return caller.len == 0;
    bool listed = false;
    do {
        LockLine line;
        TextReadLine(list, line);
        LockName name;
        LockReason reason;
        SplitLockLine(line, name, reason);
        Capitalise(name);
        listed = listed || StrEqualAnyCase(caller, name);
    } while (!TextEof(list));
    TextClose(list);
    return listed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const uint8_t flags = input.Byte();
    const std::string caller = input.UpTo('\n');
    const std::string list = input.Rest();

    Fuzz::ClearWorkDir();
    const auto& dir = Fuzz::WorkDir();
    if (flags & Flag::kListIsDirectory) {
        std::filesystem::create_directory(dir / kListFile);
    } else if (!(flags & Flag::kNoList)) {
        Fuzz::WriteFile(dir / kListFile, list);
    }
    const bool staleMarker = flags & Flag::kStaleMarker;
    if (staleMarker) Fuzz::WriteFile(dir / kMarkerFile, "");
    Fuzz::WorkDirEntered entered;
    if (flags & Flag::kNobodyExempt) {
        setenv("KESTOR_EXEMPT", "-", 1);
    } else {
        unsetenv("KESTOR_EXEMPT");
    }

    ResetLocalScreen();
    HostTest::SetDrives("C=" + dir.string());
    Door.UserName =
        StrRef(caller.data(), static_cast<uint8_t>(std::min<size_t>(caller.size(), 255)));
    Door.AnsiEnabled = flags & Flag::kCallerHasAnsi;
    HostTest::PushKeys("\r");
    const int code = HostTest::RunToExit(LockCheck);
    if (code != 0 && code != 1) Fuzz::Fail("lock check: exit code " + std::to_string(code));
    if (code != 0 || Door.UserName.len >= LockName::Capacity()) return 0;

    const String exempt = ExemptName();
    const bool isExempt = !exempt.Empty() && StrEqual(Door.UserName, exempt);
    const bool expected = isExempt ? staleMarker : Listed(Door.UserName);
    const bool marker = std::filesystem::exists(dir / kMarkerFile);
    if (marker != expected) {
        Fuzz::Fail(std::string("lock check: ") +
                   (marker ? "a marker for a caller not listed" : "no marker for a listed caller"));
    }
    return 0;
}
