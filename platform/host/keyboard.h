// Internal interface of the local keyboard: the queue of PC keystrokes that
// KeyPressed and ReadKey take from, filled from the terminal (console),
// standard input (headless) or the test script.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

namespace Host {

// Appends PC keystrokes as they are (an extended key is 0 and its scan code).
void PushKeys(const std::string& keys);
size_t PendingKeys();
void ResetKeyboard();
int BeepCount();
// Runs when a test-mode KeyPressed or ReadKey finds no key; it may push keys
// or advance the virtual clock. Empty removes it.
void SetIdleHook(std::function<void()> hook);

}  // namespace Host
