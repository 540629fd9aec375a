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
// No keys queued and no input half decoded.
void ResetKeyboard();

}  // namespace Host
