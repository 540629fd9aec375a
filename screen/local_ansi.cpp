#include "screen/local_ansi.h"

#include "platform/textwin.h"
#include "screen/ansi_color.h"

// Placeholder until the interpreter lands: bytes go to the window as text.
void LocalPutChar(uint8_t ch) { TextPutByte(ch); }
void LocalWrite(StrRef text) { TextWrite(text); }
void LocalSetColor(int16_t foreground, int16_t background) {
    LocalAttr = static_cast<uint8_t>(background * 16 + foreground);
}
