"""The caller's terminal: Debian's pyte emulator rendering what the door sent.

A caller's BBS terminal follows ANSI.SYS where a VT100 does not: ED 2
(ESC [ 2 J) also homes the cursor, and a form feed clears the screen. The
screen here adds those two rules to pyte and nothing else. The door's bytes
are code page 437.
"""
import pyte


class _BbsScreen(pyte.Screen):
    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()

    def form_feed(self):
        self.erase_in_display(2)


class _BbsStream(pyte.Stream):
    basic = dict(pyte.Stream.basic, **{"\x0c": "form_feed"})


# pyte's names of the terminal's default colours, as a PC shows them.
_DEFAULT_FG = "white"
_DEFAULT_BG = "black"


def _rows(screen, stream, data):
    stream(screen).feed(data.decode("cp437"))
    rows = []
    for y in range(screen.lines):
        row = []
        for x in range(screen.columns):
            c = screen.buffer[y][x]
            fg = _DEFAULT_FG if c.fg == "default" else c.fg
            bg = _DEFAULT_BG if c.bg == "default" else c.bg
            row.append((c.data, fg, bg, c.bold))
        rows.append(row)
    return rows


def render(data, columns=80, lines=24):
    """The screen after the bytes: rows 1..lines, each a list of cells
    (character, foreground, background, bold), default colours read as
    light grey on black."""
    return _rows(_BbsScreen(columns, lines), _BbsStream, data)


def render_vt100(data, columns=80, lines=24):
    """The same on a plain VT100 or xterm-type terminal, pyte as it ships:
    ED 2 leaves the cursor where it was, and a form feed is a line feed."""
    return _rows(pyte.Screen(columns, lines), pyte.Stream, data)


def render_no_wrap(data, columns=80, lines=25):
    """A VT100-type terminal with its line wrap off (minicom's default): a
    character past the last column overwrites the last one."""
    screen = pyte.Screen(columns, lines)
    screen.reset_mode(pyte.modes.DECAWM >> 5, private=True)
    return _rows(screen, pyte.Stream, data)


# The callers' terminals on which a screen the door draws again must come
# out as it was drawn first, each as it renders the door's bytes.
TERMINALS = {
    "BBS terminal 80x24": render,
    "xterm 80x25": lambda data: render_vt100(data, 80, 25),
    "no wrap 80x25": lambda data: render_no_wrap(data, 80, 25),
    "xterm 120x30": lambda data: render_vt100(data, 120, 30),
}


def text_of(rows):
    """The rows as text, trailing blanks dropped."""
    return ["".join(cell[0] for cell in row).rstrip() for row in rows]
