#include "control/output.h"

#include "door/state.h"
#include "platform/ascii.h"
#include "platform/textwin.h"
#include "screen/ansi_color.h"
#include "screen/local_ansi.h"
#include "serial/port.h"

namespace {

void SendIfRemote(StrRef text) {
    if (DoorRemote()) ComSendString(text);
}

}  // namespace

void DoorWrite(StrRef text) {
    LocalWrite(text);
    SendIfRemote(text);
}

void DoorWriteLn(StrRef text) {
    DoorWrite(text);
    uint8_t remembered = LocalAttr;
    DoorSetColor(kLightGrey, kBlack);
    LocalWrite("\r\n");
    SendIfRemote("\r\n");
    DoorSetColor(remembered & 0x0F, remembered >> 4);
}

void DoorSetColor(int16_t foreground, int16_t background) {
    if (!Door.AnsiEnabled) return;
    LocalSetColor(foreground, background);
    if (DoorRemote()) ComSendString(AnsiColorSequence(background * 16 + foreground));
}

int16_t CurrentForeground() {
    return LocalAttr & 0x0F;
}
int16_t CurrentBackground() {
    return LocalAttr >> 4;
}

// With ANSI the clear is ED 2 and then the cursor home (ESC [ 2 J ESC [ H):
// terminals of the VT100 kind leave the cursor where it was on ED 2, and a
// form feed is a line feed to them. Without ANSI it is a form feed.
void DoorWriteClear() {
    DoorWrite(Door.AnsiEnabled ? "\x1b[2J\x1b[H" : "\f");
}

void DoorGotoXY(int16_t column, int16_t row) {
    if (!Door.AnsiEnabled) return;
    Str<16> sequence;
    sequence.Append(static_cast<char>(Ascii::kEscape));
    sequence.Append('[');
    sequence.Append(DecimalText(row));
    sequence.Append(';');
    sequence.Append(DecimalText(column));
    sequence.Append('H');
    DoorWrite(sequence);
}
