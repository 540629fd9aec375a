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
               "1 to 4 (then that COM port); comm type 0 is a local caller. On Linux "
               "comm type 2 takes the socket of line 2 as the caller's line, with "
               "telnet or with the options of KESTOR_COM1=handle (such as raw); comm "
               "type 1 always means the line KESTOR_COM1 names, and so does comm type "
               "2 when line 2 is no open descriptor (a board that shares no socket "
               "writes -1 there); without that line the door stops with exit code 1. "
               "Comm type 0 puts the caller on the line KESTOR_COM1 names too, at the "
               "speed of line 3 (38400 when it is blank or 0), and is a local caller "
               "only without one."),
]

# What KESTOR_COM1 .. KESTOR_COM4 may name: the line behind a serial port.
LINE_KINDS = [
    ("fd:N", "an inherited, connected descriptor: a socket, the way Linux BBS "
             "software hands its caller to a door (KESTOR_COM1=fd:3), or a pipe"),
    ("listen:[HOST:]PORT", "waits at start for one TCP caller (a telnet client)"),
    ("connect:HOST:PORT", "calls out over TCP at start"),
    ("tty:DEVICE", "real serial hardware, such as tty:/dev/ttyS0, with its modem lines"),
    ("stdio", "standard input and output; the bytes pass as they are. On a terminal "
              "(a board's pseudo-terminal) the door puts it in raw mode and gives its "
              "settings back at the end. The terminal is then the caller's: the sysop "
              "sees the local screen and has his keys through kestor --watch."),
    ("handle", "KESTOR_COM1 only: the socket whose handle DOOR32.SYS gives on line 2, "
               "with the options that follow, such as KESTOR_COM1=handle raw for a "
               "board that has taken telnet off the connection already"),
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
    ("fossil", "gives the line to a FOSSIL driver on the emulated PC instead of the "
               "port's UART, so that the door finds the driver and reaches the caller "
               "through it, as on a DOS board with one (KESTOR_COM1=fd:3 fossil); "
               "such a line is never paced, and the driver keeps the flow control"),
]

# The environment variables; "both" marks those the DOS program reads too.
SETTINGS = [
    ("KESTOR_EXEMPT", "both",
     "the caller name that passes every lock. Unset, it is the built-in default "
     "Kim Darvoz; set it to - so that nobody is exempt (SET KESTOR_EXEMPT=- in the "
     "batch file on DOS)."),
    ("KESTOR_LOG", "both",
     "the log of what the lock did: KESTOR.LOG in the current directory, beside "
     "KESTOR.LST, unless KESTOR_LOG names another file (on Linux a DOS path through "
     "the drive map, such as D:\\KESTOR.LOG with D=/var/log/bbs) or is off (SET "
     "KESTOR_LOG=off in the batch file on DOS). Each run that denies its caller or "
     "ends with exit code 1 adds one line: the date and time, the node, the "
     "caller's name as the drop file gives it, and the reason shown or the fault's "
     "message (2027-01-02 10:48:03 node 1 \"John Doe\" denied: Too Many "
     "Complaints). A caller who passes adds nothing. Each line goes in one write, "
     "so nodes that share a log never mix their lines. A log that cannot be "
     "written changes nothing else: the door says so once, on the local screen "
     "and on Linux on standard error."),
    ("KESTOR_DRIVES", "linux",
     "the drive map, such as C=/srv/bbs,D=/mnt/files; by default C: is /. DOS paths "
     "in the configuration and drop files go through it, and a name that does not "
     "exist as written is matched without regard to case. An entry that is no "
     "drive=directory pair (C:/srv for C=/srv) ends the door with a message and "
     "exit code 1."),
    ("KESTOR_COM1 .. KESTOR_COM4", "linux",
     "the line behind each serial port, where the caller is: one of the line kinds "
     "below, then options. A line takes the caller's keys only as the door waits "
     "for them, so what the door has not read stays in the connection for the BBS. "
     "A connection's carrier is up while it is open. The door watches the carrier "
     "all through a wait for a key: a caller who hangs up at the denial screen or "
     "in a chat ends the door within two seconds with its lost-carrier message, "
     "so the board has the node back at once."),
    ("KESTOR_IDLE", "both",
     "how the door waits for a key, in a key wait and in a chat in which nobody "
     "types. Under DESQview, Windows or OS/2 it gives its "
     "time slices back; without one it halts the processor until the next "
     "interrupt. KESTOR_IDLE=spin makes it poll without pause instead, for a "
     "machine where halting misbehaves."),
    ("KESTOR_FOSSIL", "both",
     "whether the door uses a FOSSIL driver. When one serves the caller's port "
     "(INT 14h answers the port's initialisation with 1954h) the door reaches "
     "the caller through it for the whole run, with the same bytes, watchdogs "
     "and keys, and leaves the port's UART, its interrupt line and the IRQ "
     "argument alone; a board that puts a telnet caller behind a virtual port "
     "through such a driver (a NetFoss-type board) needs it. KESTOR_FOSSIL=no "
     "(SET KESTOR_FOSSIL=no in the batch file) makes the door drive the UART "
     "itself even with a driver installed. Without a driver the door always "
     "drives the UART."),
    ("KESTOR_CONSOLE", "linux",
     "where the door serves the sysop's console, its local screen and keyboard, "
     "which kestor --watch shows and types on: a directory, or off for none. By "
     "default $XDG_RUNTIME_DIR/kestor, else /run/kestor for root and "
     "/tmp/kestor-UID for anyone else. The door makes the directory (mode 0700) "
     "and uses it only when it is its user's own and nobody else may write it; "
     "the socket is named for the node (node1; node1-2 beside another door on "
     "node 1) and removed at every end. Only the door's user and root may watch."),
    ("KESTOR_VIDEO_DUMP", "linux",
     "a file that receives the 4000 bytes of the local screen when the door ends."),
    ("COMSPEC", "both",
     "the sysop's shell for Alt+D. On Linux it falls back to SHELL, then /bin/sh."),
]

# What the check of a lock list (kestor --check, KCHECK.COM) warns of, each
# with the line number.
CHECK_WARNINGS = [
    ("an empty name", "a line with nothing before its = (or an empty line): the "
                      "entry locks only a caller without a name"),
    ("a name cut at 30", "a name longer than 30 characters: the door compares its "
                         "first 30, and locks every caller whose name begins with them"),
    ("entries that compare equal", "an entry that an earlier one already locks, as "
                                   "the door compares them: the first one wins, so the "
                                   "later one never locks anybody"),
    ("lines after a Ctrl-Z", "text after the Ctrl-Z that ends the list: the door "
                             "never reads it"),
    ("a line of blanks", "a name of blanks alone: it locks only a caller whose name "
                         "is as many blanks"),
    ("blanks at the end of a name", "JOHN DOE =x: the entry locks only a caller "
                                    "whose name ends in the same blanks"),
]

EXIT_CODES = [
    ("0", "every ordinary end: a passing caller, a denied one, the sysop's F9, a "
          "lost carrier, the time limit; the marker file KESTOR.USR is the result"),
    ("1", "a fault that keeps the door from checking the caller: a command line "
          "without the configuration file or with an invalid IRQ, a configuration "
          "file that is missing, unreadable or names an invalid BBS type, a drop "
          "file that is missing or cannot be read (one that ends before the "
          "caller's name included), a KESTOR.LST that is there but cannot be read, a "
          "KESTOR.USR that cannot be removed or created (the message names the "
          "file); on the Linux program also a KESTOR_COMn setting it cannot use, "
          "a remote caller on a port with no line, or a DOOR32.SYS socket handle "
          "that is missing or not open while KESTOR_COM1 names no line (the "
          "message on standard error says which). A PCBOARD.SYS beside USERS.SYS "
          "without the BBS's USERS is a missing drop file, whose message names "
          "both"),
    ("200", "a divide error caught by the DOS program"),
    ("other", "the DOS error number when the door cannot return to its drive or "
              "directory after the sysop's shell (the directory is gone)"),
]

# The lines (or, for PCBOARD.SYS, the byte offsets) each drop file is read
# from, for sysops whose board writes its own; lines not named are skipped.
DROP_FILE_LINES = [
    ('DOOR.SYS', '1: the port (COM1: to COM4:, COM0: local), 2: the speed, 4: the node, '
        "10: the caller's real name, 11: the location, 12: the phone, 15: the "
        'security level, 19: the minutes left, 20: GR for ANSI, 36: the alias, '
        '38: Y for an error-correcting connection'),
    ('DOOR32.SYS', '1: the comm type (0 local, 1 serial, 2 telnet), 2: the comm or socket '
        'handle, 3: the speed, 6: the real name, 7: the alias, 8: the security '
        'level, 9: the minutes left, 10: the emulation (0 no ANSI), 11: the node;'
        ' each on its own line, a blank number line giving its default'),
    ('DORINFO1.DEF', '4: the port (COM0 local), 5: the speed, 7: the first name, 8: the last '
        'name (the caller is both with one blank), 9: the location, 10: 1 for '
        'ANSI, 11: the security level, 12: the minutes left'),
    ('CALLINFO.BBS', '1: the name, 2: the speed code (0 2400, 1 300, 2 1200, 3 9600, 4 19200, '
        '5 local, 6 38400; any other with a port on line 29 is 38400), 3: the location, 4: the security level, 5: the minutes left, '
        '6: COLOR for ANSI, 17: the phone, 29: the port, 33: Normal Connection '
        'when not error-correcting, 35: the node'),
    ('SFDOORS.DAT', '2: the name, 5: the speed, 6: the port number, 7: the minutes left, 10: '
        'TRUE for ANSI, 11: the security level, 21: TRUE for an error-correcting '
        'connection, 24: the node'),
    ('TRIBBS.SYS', '2: the name, 4: the security level, 6: Y for ANSI, 7: the minutes left, '
        '11: the node, 12: the port number, 13: the speed, 16: Y for an error-'
        'correcting connection, 19: the alias'),
    ('CHAIN.TXT', '2: the alias, 3: the real name, 11: the security level, 14: 1 for ANSI, '
        '16: the seconds left, 20: the speed, 21: the port number'),
    ('PCBOARD.SYS', 'byte offsets from 0, 10: 1 for error-correcting, 11: Y for ANSI, 18: the speed '
        "(5 bytes), 23: the caller's record in USERS (2 bytes, low first), 84: "
        'the name (25 bytes), 109: the minutes left (2 bytes), 111: the node, '
        '125: the port digit; in USERS, records of 400 bytes counted from 1, offsets 25: the '
        'location (24 bytes), 61: the phone (13 bytes), 107: the security level'),
]
