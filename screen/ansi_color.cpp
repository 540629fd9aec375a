#include "screen/ansi_color.h"

Str<14> AnsiColorSequence(uint16_t) { return Str<14>(); }
