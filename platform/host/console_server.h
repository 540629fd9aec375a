// The door's side of the sysop's console: its local screen and keyboard
// served on a Unix-domain socket to watchers (kestor --watch, watch.h), on
// every line kind, beside the terminal console or without one. Watchers
// only see and type: what a watcher sends enters the keyboard as keys, and
// nothing a watcher does or fails to do reaches the caller's line or holds
// the door (every descriptor is non-blocking, and what waits for a watcher
// is bounded). While the console serves, it is registered with the board's
// main loop (main_loop.h), whose idle wait watches the socket, the watchers
// and a shell's terminal as it watches the keyboard.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/services.h"

namespace Host {

// Where this user's doors serve their consoles: KESTOR_CONSOLE names the
// directory ("off": nowhere, ""), else $XDG_RUNTIME_DIR/kestor when that is
// set, /run/kestor for root, /tmp/kestor-UID for anyone else.
std::string ConsoleDirectory();
// The same for another user, as root looks for every door it may watch.
std::string ConsoleDirectoryOf(uid_t user);
// Makes the directory (mode 0700) when it is missing. "" when a console may
// live there, else why not: it must be a directory of this user's own that
// nobody else may write.
std::string PrepareConsoleDirectory(const std::string& directory);

// Serves the console on a socket in the directory, named for the node
// ("node1"; "node1-2" while another door serves "node1"; a socket that no
// door serves any more is replaced). False, and why, when it cannot.
bool ConsoleServerStart(const std::string& directory, int node, std::string& error);
bool ConsoleServing();
const std::string& ConsoleSocketPath();

// What the door says of itself, for the listing and the watchers' line.
void SetConsoleCaller(int node, const std::string& name);
void SetConsoleLine(const std::string& line);

// Serving, besides the idle wait's: at a checkpoint (host.h) once the main
// loop has iterated since the last serve.
void ConsoleServerCheckpoint();
// Sleeps up to ms or until the console's descriptors (the shell's terminal
// among them) have something, then serves: the door's wait for a child
// program.
void ConsoleServerWait(int ms);
void ConsoleServerBeep();
// The door ends: each watcher that takes them at once gets the last screen
// and how the door ended; the socket is removed.
void ConsoleServerEnd(const std::string& how);

// The sysop's shell on a watcher's terminal. ConsoleShellWatcher is the
// watcher whose key the door read last, while it is still there (-1 when
// the key was the keyboard's). ConsoleShellBegin hands it the shell's
// pseudo-terminal (the master side, which the console then owns and
// closes when the watcher goes, hanging up the shell); ConsoleShellEnd
// gives the watcher the door's screen again.
int ConsoleShellWatcher();
// The watcher's window and terminal type, for the shell's terminal.
void ConsoleWatcherTerminal(int watcher, unsigned short& rows, unsigned short& columns,
                            std::string& term);
void ConsoleShellBegin(int watcher, int master);
void ConsoleShellEnd();

// No socket and no watcher (the machine switched on).
void ConsoleServerReset();

}  // namespace Host
