// The watcher: `kestor --watch` lists the doors whose consoles this user
// may watch (console_server.h); `kestor --watch NODE` (a node number, a
// socket's name in the console directory, or a socket's path) shows that
// door's local screen on this terminal, kept up to date, and makes this
// terminal's keys the door's local keyboard. Ctrl+] detaches and leaves the
// door running.
#pragma once

namespace Host {

// The detach key, as telnet has it.
constexpr unsigned char kDetachKey = 0x1D;

// target is null for the listing. Returns the process's exit status: 0 for
// a listing, a detach or a door that ended; 1 when the attach failed.
int Watch(const char* target);

}  // namespace Host
