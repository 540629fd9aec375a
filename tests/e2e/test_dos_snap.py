"""The local screen of KESTOR.COM under DOSBox while the door waits for a key,
copied by SNAP.COM (tests/dosbox/snap.S) when the door first finds the
keyboard empty; SNAP then types the keys that end the wait.
"""
import unittest

from dosbox import run_dos
from node import Node, door_sys
from screen import COLUMNS, DENIAL_ROWS, ROWS, screen_attr, screen_row, screen_text

GAP_CONFIG = ["GAP", "C:\\BBS"]
LOCK_LIST = ["john doe=too many complaints"]
FE = "\u25a0"  # the 0xFE glyph that begins every start-up message

LIGHT_BLUE = 0x09
LIGHT_RED = 0x0C
YELLOW = 0x0E
WHITE = 0x0F
STATUS = 0x70  # black on light grey


# (row, first column, last column, attribute of every cell between)
DENIAL_COLOURS = [
    (1, 1, 51, LIGHT_BLUE),
    (2, 1, 12, YELLOW),
    (4, 1, 51, LIGHT_BLUE),
    (6, 1, 10, YELLOW),
    (6, 11, 51, LIGHT_RED),
    (7, 1, 8, YELLOW),
    (7, 9, 27, LIGHT_RED),
    (12, 1, 9, WHITE),
    (24, 1, COLUMNS, STATUS),
    (25, 1, COLUMNS, STATUS),
]


def rows(screen):
    return [screen_row(screen, row).rstrip() for row in range(1, ROWS + 1)]


class ScreenWhileWaiting(unittest.TestCase):
    def node(self, user="John Doe"):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", GAP_CONFIG)
        if user is not None:
            node.write("BBS\\DOOR.SYS", door_sys(name=user))
        node.write("KESTOR.LST", LOCK_LIST)
        return node

    def assertCellsCoded(self, screen, spans):
        for row, first, last, attr in spans:
            got = {screen_attr(screen, col, row) for col in range(first, last + 1)}
            self.assertEqual(got, {attr}, "row %d, columns %d-%d:\n%s"
                             % (row, first, last, screen_text(screen)))

    def test_denial_screen_and_status_line_while_the_door_waits(self):
        node = self.node()
        code, final, snap = run_dos(node.path, "KESTOR.CFG", snap_keys="~")
        self.assertEqual(code, 0)
        self.assertTrue(node.exists("KESTOR.USR"))
        self.assertIsNotNone(snap, "the door never waited for a key")
        shown = rows(snap.screen)
        self.assertEqual(shown[:len(DENIAL_ROWS)], DENIAL_ROWS, screen_text(snap.screen))
        self.assertEqual(shown[len(DENIAL_ROWS):23], [""] * (23 - len(DENIAL_ROWS)))
        self.assertEqual(snap.cursor, (len("< ENTER >") + 1, len(DENIAL_ROWS)))

        top, bottom = screen_row(snap.screen, 24), screen_row(snap.screen, 25)
        self.assertEqual(top[1:10], "John Doe ")
        self.assertEqual(top[34:44], "- Kestor -")  # centred on column 40
        self.assertEqual(top[65:76], "Time On  : ")
        self.assertEqual(bottom[1:19], "Security Level: 20")
        self.assertEqual(bottom[51:58], "(LOCAL)")
        self.assertEqual(bottom[65:76], "Time Left :")
        self.assertTrue(bottom[76:].strip().isdigit(), bottom)
        self.assertCellsCoded(snap.screen, DENIAL_COLOURS)

        # At its end the door clears its window and the status rows.
        self.assertEqual(rows(final), [""] * ROWS, screen_text(final))

    def test_local_logon_prompt_takes_the_typed_keys_in_order(self):
        node = self.node(user=None)
        code, _, snap = run_dos(node.path, "KESTOR.CFG /L", snap_keys="John Doe~~")
        self.assertEqual(code, 0)
        self.assertIsNotNone(snap, "the door never waited for a key")
        prompt = FE + " Please enter your name:"
        self.assertEqual(rows(snap.screen)[:3], [FE + " Local Logon", prompt, ""])
        self.assertEqual(snap.cursor, (len(prompt + " ") + 1, 2))
        # The door read the name John Doe, the one on the list: every key
        # came, in order.
        self.assertTrue(node.exists("KESTOR.USR"))

    def test_a_caller_who_passes_is_never_kept_waiting(self):
        node = self.node(user="Jane Roe")
        code, final, snap = run_dos(node.path, "KESTOR.CFG", snap_keys="~")
        self.assertEqual(code, 0)
        self.assertIsNone(snap)
        self.assertFalse(node.exists("KESTOR.USR"))
        self.assertEqual(rows(final), [""] * ROWS, screen_text(final))


if __name__ == "__main__":
    unittest.main()
