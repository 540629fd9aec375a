#include "screen/ansi_color.h"

namespace {

constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kBrightBit = 0x08;

// Appends ";", the tens digit and the ANSI digit of a PC colour (0-7).
void AppendColour(Str<14>& sequence, char tens, uint8_t colour) {
    sequence.Append(';');
    sequence.Append(tens);
    sequence.Append(static_cast<char>('0' + kColourMap[colour & 7]));
}

}  // namespace

// Always the full form: ESC [ 0, blink, bold, foreground, background, m. The
// leading reset turns off blink and bold that the attribute does not name.
Str<14> AnsiColorSequence(uint16_t attr) {
    Str<14> sequence("\x1b[0");
    if (attr & kBlinkBit) sequence.Append(";5");
    if (attr & kBrightBit) sequence.Append(";1");
    AppendColour(sequence, '3', attr);
    AppendColour(sequence, '4', attr >> 4);
    sequence.Append('m');
    return sequence;
}
