// Internal interface of the local keyboard: the queue of PC keystrokes that
// KeyPressed and ReadKey take from, filled from the input of the
// surroundings (the terminal, standard input or a test's script).
#pragma once

#include <stdint.h>

#include <string>

namespace Host {

// Appends PC keystrokes as they are (an extended key is 0 and its scan code).
void PushKeys(const std::string& keys);
size_t PendingKeys();
// The same from a watcher of the console (console_server.h), which typed
// them: source names the watcher (0 is the keyboard itself). An extended
// key cut off at the end is dropped.
void PushKeysFrom(int source, const std::string& keys);
// Who typed the key that ReadKey gave last: 0 the keyboard, else the
// watcher.
int LastKeySource();
// The keyboard at power-on: no keys queued and no input half decoded, and
// its input registered with the board's main loop (main_loop.h). The idle
// wait watches the keyboard's descriptor (surroundings.h
// KeyboardDescriptor), and input that ends the sleep is taken in, as a
// look for keys does, so that input nobody looks for (or its end, when
// standard input closes) does not end every sleep at once.
void ResetKeyboard();

}  // namespace Host
