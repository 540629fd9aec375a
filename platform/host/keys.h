// Decoding of terminal input into PC keystrokes.
//
// A PC keystroke is an ordinary character (one byte) or an extended key (a 0
// byte followed by the key's scan code). Terminal input is bytes: ASCII,
// UTF-8 and the escape sequences that terminals send for function, cursor and
// Alt keys. One decoder serves the console and headless modes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace Host {

// Decodes one keystroke from the front of bytes and appends it to keys.
// Returns the number of bytes used. Returns 0, using nothing, when the bytes
// so far are the start of a longer sequence and more input may follow
// (final false); with final true every start is decoded as far as it goes.
size_t DecodeKey(const uint8_t* bytes, size_t count, bool final, std::vector<uint8_t>& keys);

}  // namespace Host
