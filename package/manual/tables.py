"""The tables the sysop's manual KESTOR.DOC and the manual page kestor(1)
share, each kept here once: the BBS types, the kinds of line behind a
serial port, the settings, and the exit codes. Each row is (term, text);
the renderers wrap the text to their page.
"""

# Line 1 of the configuration file and the drop file it names.
BBS_TYPES = [
    ("GAP", "DOOR.SYS"),
    ("PCB", "PCBOARD.SYS, with the caller's record from the BBS's USERS file"),
    ("SF", "SFDOORS.DAT"),
    ("RBBS", "DORINFO1.DEF"),
    ("WC", "CALLINFO.BBS"),
    ("TRIBBS", "TRIBBS.SYS"),
    ("WWIV", "CHAIN.TXT"),
    ("DOOR32", "DOOR32.SYS, the drop file of BBS software with native doors: the comm "
               "type on line 1 (0 local, 1 serial, 2 telnet), the comm or socket handle "
               "on line 2, the speed on line 3, the caller's real name on line 6 (the "
               "name the lock list is matched against, not the alias of line 7), time "
               "left on line 9, emulation on line 10 (0 is no ANSI), node on line 11. "
               "On DOS comm type 1 or 2 puts the caller on COM1, unless the handle is "
               "1 to 4 (then that COM port). On Linux comm type 2 takes the socket of "
               "line 2 as the caller's line, with telnet, and comm type 1 the line "
               "KESTOR_COM1 names."),
]

# What KESTOR_COM1 .. KESTOR_COM4 may name: the line behind a serial port.
LINE_KINDS = [
    ("fd:N", "an inherited, connected socket, the way Linux BBS software hands its "
             "caller to a door (KESTOR_COM1=fd:3)"),
    ("listen:[HOST:]PORT", "waits at start for one TCP caller (a telnet client)"),
    ("connect:HOST:PORT", "calls out over TCP at start"),
    ("tty:DEVICE", "real serial hardware, such as tty:/dev/ttyS0, with its modem lines"),
    ("stdio", "standard input and output; the bytes pass as they are"),
]

# Options that may follow a line kind, after a blank.
LINE_OPTIONS = [
    ("irq:N", "wires the port to another interrupt line, as a jumper would "
              "(KESTOR_COM1=fd:3 irq:5, with 5 as the door's second argument)"),
    ("raw", "turns telnet off on a socket line, for a socket whose bytes are the "
            "caller's own (KESTOR_COM1=fd:3 raw)"),
    ("paced", "moves the bytes at the speed the door sets the port to, both ways, as "
              "on a modem line, so that a caller's XON and XOFF act on the door's "
              "output as on a PC; without it a line is as fast as its connection"),
]

# The environment variables; "both" marks those the DOS program reads too.
SETTINGS = [
    ("KESTOR_EXEMPT", "both",
     "the caller name that passes every lock. Unset, it is the built-in default "
     "Kim Darvoz; set it to - so that nobody is exempt (SET KESTOR_EXEMPT=- in the "
     "batch file on DOS)."),
    ("KESTOR_DRIVES", "linux",
     "the drive map, such as C=/srv/bbs,D=/mnt/files; by default C: is /. DOS paths "
     "in the configuration and drop files go through it, and a name that does not "
     "exist as written is matched without regard to case."),
    ("KESTOR_COM1 .. KESTOR_COM4", "linux",
     "the line behind each serial port, where the caller is: one of the line kinds "
     "below, then options. A line takes the caller's keys only as the door waits "
     "for them, so what the door has not read stays in the connection for the BBS. "
     "A connection's carrier is up while it is open. The door looks at the carrier "
     "when a wait for a key begins, not while it waits: a caller who hangs up at "
     "the denial screen is dropped by the inactivity watchdog three minutes later."),
    ("KESTOR_IDLE", "both",
     "how the door waits for a key. Under DESQview, Windows or OS/2 it gives its "
     "time slices back; without one it halts the processor until the next "
     "interrupt. KESTOR_IDLE=spin makes it poll without pause instead, for a "
     "machine where halting misbehaves."),
    ("KESTOR_VIDEO_DUMP", "linux",
     "a file that receives the 4000 bytes of the local screen when the door ends."),
    ("COMSPEC", "both",
     "the sysop's shell for Alt+D. On Linux it falls back to SHELL, then /bin/sh."),
]

EXIT_CODES = [
    ("0", "every ordinary end: a passing caller, a denied one, the sysop's F9, a "
          "lost carrier, the time limit, a configuration or drop-file error; the "
          "marker file KESTOR.USR is the result"),
    ("1", "the Linux program only: a KESTOR_COMn setting it cannot use, a remote "
          "caller on a port with no line, or a DOOR32.SYS socket handle that is "
          "missing or not open (the message on standard error says which)"),
    ("200", "a divide error caught by the DOS program"),
    ("other", "the DOS error number when the door cannot return to its drive or "
              "directory after the sysop's shell (the directory is gone)"),
]
