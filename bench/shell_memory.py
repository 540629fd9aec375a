"""How much conventional memory the DOS door keeps while the sysop is in a DOS
shell: one DOSBox session (640 KB conventional memory) runs SHELLT.COM, the
stand-in command interpreter that logs the memory a program would have in its
place, once on its own and once as the door's COMSPEC after Alt+D. The
difference is the door's resident size. The shell must get at least 580 KB
and the door keep at most 48 KB."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import dosbox  # noqa: E402
from node import Node, door_sys  # noqa: E402
from report import verdict  # noqa: E402

SHELL = "SHELLT.COM"
PROGRAMS = (dosbox.DOOR, SHELL, "KEYQ.COM", "VIDSAVE.COM")
MEMORY_FILE = "SHELLMEM.TXT"
MIN_SHELL_FREE = 580 * 1024
MAX_RESIDENT = 48 * 1024
TIMEOUT = 120

# SHELLT leaves Z: current, so the batch file goes back to C: before the
# door; the door puts its own drive and directory back itself. Alt+D drops
# to the shell, the Enter then ends the door at its denial screen.
BATCH = [
    "@echo off",
    "cls",
    SHELL,
    "c:",
    "set COMSPEC=C:\\" + SHELL,
    "KEYQ !20~",
    dosbox.DOOR + " KESTOR.CFG",
    "VIDSAVE " + dosbox.SCREEN_FILE,
    "exit",
]


def run_session(node):
    """Runs the batch file under DOSBox; returns the free-memory figures SHELLT
    logged, in bytes, in the order it logged them."""
    dosbox.run_session(node.path, "\r\n".join(BATCH) + "\r\n", PROGRAMS, timeout=TIMEOUT)
    log = dosbox.read_result(node.path, MEMORY_FILE)
    figures = [int(line[len("free="):]) for line in (log or b"").decode("ascii").split()
               if line.startswith("free=")]
    if len(figures) != 2:
        screen = dosbox.read_result(node.path, dosbox.SCREEN_FILE)
        shown = "\n".join(dosbox.screen_text(screen)) if screen else "(no screen saved)"
        raise SystemExit("SHELLT logged %r, not two figures; the door's last screen:\n%s"
                         % (log, shown))
    return figures


def main():
    node = Node()
    try:
        node.write("KESTOR.CFG", ["GAP", "C:\\", "", "", "0"])
        node.write("DOOR.SYS", door_sys(name="John Doe", port="COM0:", speed="0"))
        node.write("KESTOR.LST", ["John Doe=testing"])
        alone, shelled = run_session(node)
    finally:
        node.close()
    resident = alone - shelled
    print("      free without the door: %d KB (%d bytes)" % (alone // 1024, alone))
    return verdict([
        ("free with the door shelled out: %d KB (%d bytes; limit at least %d KB)"
         % (shelled // 1024, shelled, MIN_SHELL_FREE // 1024), shelled >= MIN_SHELL_FREE),
        ("door resident: %d KB (%d bytes; limit at most %d KB)"
         % (resident // 1024, resident, MAX_RESIDENT // 1024), resident <= MAX_RESIDENT),
    ])


if __name__ == "__main__":
    sys.exit(main())
