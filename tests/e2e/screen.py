"""The 4000-byte local screen that both targets leave behind: 25 rows of 80
cells, each a character byte (CP437) and an attribute byte.

Shared by the harness of the Linux program (hostrun.py) and that of the DOS
program (dosbox.py).
"""

COLUMNS = 80
ROWS = 25

# The denial screen's first twelve rows as John Doe, listed for too many
# complaints, sees them, trailing blanks dropped.
RULE = "-" * 51
DENIAL_ROWS = [
    RULE,
    " Kestor v1.2",
    " A door lock by the Kestor team",
    RULE,
    "",
    "John Doe, You Have Been Denied Access To This Door.",
    "Reason: Too Many Complaints",
    "",
    "Please Discuss This Matter With Your SysOp!",
    "",
    "",
    "< ENTER >",
]

# The glyphs the PC shows for the control bytes 0x00-0x1F (0x00 shows as a
# blank) and 0x7F; the rest of CP437 is Python's codec.
_CONTROL_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
_GLYPHS = (_CONTROL_GLYPHS + bytes(range(0x20, 0x7F)).decode("ascii") + "⌂"
           + bytes(range(0x80, 0x100)).decode("cp437"))


def _cell(col, row):
    if not (1 <= col <= COLUMNS and 1 <= row <= ROWS):
        raise IndexError("cell (%d, %d) is off the 80x25 screen" % (col, row))
    return ((row - 1) * COLUMNS + (col - 1)) * 2


def screen_row(screen, row):
    """Row 1..25 as text, the glyphs the PC shows, trailing blanks kept."""
    start = _cell(1, row)
    return "".join(_GLYPHS[b] for b in screen[start:start + COLUMNS * 2:2])


def screen_attr(screen, col, row):
    """The attribute byte of the cell at column 1..80, row 1..25."""
    return screen[_cell(col, row) + 1]


def screen_text(screen):
    """The whole screen, one line a row, trailing blanks and blank rows left
    out: for assertion messages."""
    return "\n".join(screen_row(screen, row).rstrip() for row in range(1, ROWS + 1)).rstrip()
