// The lines that the host program puts behind its COM ports, one per port,
// chosen by KESTOR_COM1 .. KESTOR_COM4:
//
//   listen:[HOST:]PORT   waits at start for one TCP caller (HOST defaults to
//                        all addresses)
//   connect:HOST:PORT    calls out over TCP at start
//   fd:N                 an inherited, connected descriptor (a socket, the
//                        way a BBS hands its caller to a door, or a pipe)
//   tty:PATH             a serial device; its modem lines through the
//                        kernel's modem-control calls (a terminal without
//                        them, such as a pseudo-terminal, shows them all on)
//   stdio                standard input and output; the local keyboard then
//                        reads nothing and the screen is not printed at the end
//   handle               (COM1 only) the socket whose handle DOOR32.SYS names,
//                        opened as fd: is once the drop file is read, so that
//                        the options reach a handed-over socket too
//
// followed by options separated by blanks: "irq:N" wires the port's UART to
// IRQ N (0..15) instead of its standard line; "raw" turns telnet off;
// "paced" moves the bytes at the speed the door sets the port to, as on a
// modem line; "fossil" gives the line to the board's FOSSIL driver
// (fossil.h) instead of the port's UART, so that the door finds a driver
// installed for the port (such a line is never paced). A socket line (listen:, connect:, fd: on a
// socket) speaks telnet (telnet.h): listen: opens the negotiation as a BBS would, the others only
// answer; tty:, stdio and fd: on anything but a socket carry the bytes as they are. A connection's
// carrier (DCD) is on while it is open and drops, after the bytes received before, when the caller
// closes it; CTS and DSR stay on.
//
// A line takes its caller's input only as far as the door uses it: a key
// when the door waits for one, one a wait (none while the door's output to
// him is full), and whenever the line serves its descriptor (main_loop.h)
// the telnet commands and the caller's XON and XOFF that come before the
// next key, up to a bounded amount a serve (descriptor_line.h), so that
// negotiation is answered and flow control holds the door's output without
// a stream of them holding the door. The rest stays in the connection,
// where the kernel's buffer and TCP's window hold it and flow control
// reaches the caller, and what the door has not read when it ends is still
// there for the BBS.
#pragma once

#include <poll.h>
#include <stddef.h>

#include <string>
#include <vector>

namespace Host {

// Opens the line a setting names and puts it behind COM port 1..4. False,
// with the reason in error, when the setting is wrong or the line cannot be
// opened.
bool ConfigureLine(int port, const std::string& setting, std::string& error);

// Configures every port that KESTOR_COMn names; a wrong setting ends the
// process with a message on standard error and exit status 1.
void ConfigureLinesFromEnvironment();

// True when a configured line uses standard input and output.
bool StandardIoIsLine();

// Forgets a KESTOR_COM1=handle setting, as at the program's start.
void ResetHandleLine();

}  // namespace Host
