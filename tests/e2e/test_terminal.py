"""The Linux program in a real terminal: it draws the local screen, takes keys,
and leaves the terminal restored with its last screen readable."""
import unittest

from node import Node, door_sys
from tmux import Terminal, ansi_colours, parse_cells


class InATerminal(unittest.TestCase):
    def terminal(self, node, args, rows=25):
        term = Terminal(node.path, args, env={"KESTOR_DRIVES": "C=" + node.path}, rows=rows)
        self.addCleanup(term.close)
        return term

    def node(self):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name="John Doe"))
        node.write("KESTOR.LST", ["john doe=too many complaints"])
        return node

    def test_a_fatal_message_stays_readable_after_the_end(self):
        node = self.node()
        term = self.terminal(node, [])
        self.assertEqual(term.wait_exit(), 1)
        self.assertIn("\u25a0 ERROR: Config file name not specified on command line!",
                      term.capture())

    def test_the_denial_screen_waits_for_a_key_at_the_keyboard(self):
        node = self.node()
        term = self.terminal(node, ["KESTOR.CFG"])
        text = term.wait_for(lambda t: "< ENTER >" in t)
        self.assertIn("John Doe, You Have Been Denied Access To This Door.", text)
        self.assertIn("Reason: Too Many Complaints", text)
        term.keys("Enter")
        self.assertEqual(term.wait_exit(), 0)
        self.assertTrue(node.exists("KESTOR.USR"))

    def test_the_denial_screen_shows_in_its_colours(self):
        node = self.node()
        term = self.terminal(node, ["KESTOR.CFG", "/L"])
        term.wait_for(lambda t: "Please enter your name:" in t)
        term.keys("John Doe", "Enter")
        term.wait_for(lambda t: "< ENTER >" in t)
        rows = parse_cells(term.capture(colours=True))
        cases = [
            # (column, row, character, PC attribute)
            (1, 1, "-", 0x09), (51, 1, "-", 0x09), (2, 2, "K", 0x0E), (1, 4, "-", 0x09),
            (1, 6, "J", 0x0E), (11, 6, "Y", 0x0C), (1, 7, "R", 0x0E), (9, 7, "T", 0x0C),
            (1, 9, "P", 0x0C), (1, 12, "<", 0x0F), (2, 24, "J", 0x70), (1, 24, " ", 0x70),
            (35, 24, "-", 0x70), (33, 25, "[", 0x70), (66, 25, "T", 0x70),
        ]
        for column, row, char, attr in cases:
            with self.subTest(column=column, row=row):
                self.assertEqual(rows[row - 1][column - 1], (char,) + ansi_colours(attr))
        term.keys("Enter")
        self.assertEqual(term.wait_exit(), 0)

    def test_a_terminal_of_24_rows_shows_both_status_rows(self):
        node = self.node()
        full = self.terminal(node, ["KESTOR.CFG"])
        full_rows = full.wait_for(lambda t: "< ENTER >" in t).split("\n")[:25]
        short = self.terminal(node, ["KESTOR.CFG"], rows=24)
        short_rows = short.wait_for(lambda t: "< ENTER >" in t).split("\n")[:24]
        # The top row is out of view; every other row, the status rows
        # included, stands as on the full screen, one line higher.
        self.assertIn("John Doe", full_rows[23])
        self.assertEqual(short_rows[22:24], full_rows[23:25])
        self.assertEqual(short_rows[0], full_rows[1])
        short.keys("Enter")
        self.assertEqual(short.wait_exit(), 0)

    def test_local_logon_at_the_keyboard(self):
        node = self.node()
        term = self.terminal(node, ["KESTOR.CFG", "/L"])
        term.wait_for(lambda t: "Please enter your name:" in t)
        term.keys("John Doe", "Enter")
        term.wait_for(lambda t: "< ENTER >" in t)
        term.keys("Enter")
        self.assertEqual(term.wait_exit(), 0)
        self.assertTrue(node.exists("KESTOR.USR"))


if __name__ == "__main__":
    unittest.main()
