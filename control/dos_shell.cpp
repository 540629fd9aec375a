#include "control/dos_shell.h"

#include "control/chat.h"
#include "control/output.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textwin.h"
#include "screen/ansi_color.h"
#include "screen/direct_video.h"

namespace {

constexpr uint8_t kShellAttr = kNormalAttr;

// The door's own drive and directory, entered again after the shell; a
// directory that is gone ends the door with its error number.
void ReturnTo(uint8_t drive, StrRef directory) {
    uint16_t error = SetDrive(drive);
    if (error == DosError::kNone) error = ChangeDir(directory);
    if (error != DosError::kNone) RunError(static_cast<uint8_t>(error));
}

}  // namespace

// The screen image is taken before the caller is told, so the repaint
// afterwards gives back the screen without the notice.
void DropToDos() {
    const int16_t column = TextWhereX();
    const int16_t row = TextWhereY();
    const int16_t foreground = CurrentForeground();
    const int16_t background = CurrentBackground();
    uint8_t* const saved = SavedScreenArea(kShellSavedScreen);
    SaveScreenRect(1, 1, kScreenColumns, kScreenRows, saved);
    const DoorActivity before = AnnounceActivity(DoorActivity::kShell);

    DoorSetColor(kYellow, kBlack);
    DoorWriteLn("");
    DoorWriteLn("Your sysop has dropped to DOS.....");

    const uint8_t drive = GetDrive();
    String directory;
    GetCurrentDir(directory);

    LocalAttr = kShellAttr;
    TextClear();
    TextWriteLn("Type EXIT to return to the door.....");

    String shell;
    GetEnv("COMSPEC", shell);
    if (!shell.Empty()) RunProgram(shell, "");

    ReturnTo(drive, directory);
    RestoreScreenRect(1, 1, kScreenColumns, kScreenRows, saved);
    TextGotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
    RepaintCallerScreen(saved, column, row, foreground, background);
    AnnounceActivity(before);
}
