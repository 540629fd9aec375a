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
    # Further BBS types (DOOR32.SYS) are added as rows here.
]

# What KESTOR_COM1 .. KESTOR_COM4 may name: the line behind a serial port.
LINE_KINDS = [
    ("fd:N", "an inherited, connected socket, the way Linux BBS software hands its "
             "caller to a door (KESTOR_COM1=fd:3)"),
    ("listen:[HOST:]PORT", "waits at start for one TCP caller (a telnet client)"),
    ("connect:HOST:PORT", "calls out over TCP at start"),
    ("tty:DEVICE", "real serial hardware, such as tty:/dev/ttyS0, with its modem lines"),
    ("stdio", "standard input and output"),
    # Further line kinds are added as rows here.
]

# Options that may follow a line kind, after a blank.
LINE_OPTIONS = [
    ("irq:N", "wires the port to another interrupt line, as a jumper would "
              "(KESTOR_COM1=fd:3 irq:5, with 5 as the door's second argument)"),
    # Further options (such as raw) are added as rows here.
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
     "below, then options. A connection's carrier is up while it is open; when the "
     "caller hangs up, the door notices it at its next wait."),
    ("KESTOR_VIDEO_DUMP", "linux",
     "a file that receives the 4000 bytes of the local screen when the door ends."),
    ("COMSPEC", "both",
     "the sysop's shell for Alt+D. On Linux it falls back to SHELL, then /bin/sh."),
]

EXIT_CODES = [
    ("0", "every ordinary end: a passing caller, a denied one, the sysop's F9, a "
          "lost carrier, the time limit, a configuration or drop-file error; the "
          "marker file KESTOR.USR is the result"),
    ("1", "the Linux program only: a KESTOR_COMn setting it cannot use (the "
          "message names it on standard error)"),
    ("200", "a divide error caught by the DOS program"),
    ("other", "the DOS error number when the door cannot return to its drive or "
              "directory after the sysop's shell (the directory is gone)"),
]
