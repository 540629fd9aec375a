"""The lock decision end to end, on the Linux program and on KESTOR.COM under DOSBox.

Each case builds a node directory, runs the real program in it and checks what
the batch file would see: the marker file and the exit code, and the local
screen that the run leaves behind.
"""
import unittest

from node import TARGETS, Node, door_sys
from screen import screen_row

GAP_CONFIG = ["GAP", "C:\\BBS", "free line", "free line", "0"]
LOCK_LIST = ["Bad Actor=flooding", "john doe=too many complaints", "Kim Darvoz=listed anyway"]
FE = "\u25a0"  # the 0xFE glyph that begins every start-up message


def screen_lines(screen):
    return [screen_row(screen, row).rstrip() for row in range(1, 26)]


class LockDecision(unittest.TestCase):
    def node(self, config=GAP_CONFIG, user="John Doe", lock_list=LOCK_LIST, stale=False):
        node = Node()
        self.addCleanup(node.close)
        if config is not None:
            node.write("KESTOR.CFG", config)
        if user is not None:
            node.write("BBS\\DOOR.SYS", door_sys(name=user))
        if lock_list is not None:
            node.write("KESTOR.LST", lock_list, ctrl_z=True)
        if stale:
            node.write("KESTOR.USR", data=b"")
        return node

    def test_marker_follows_the_list(self):
        cases = [
            # (caller, stale marker before, marker after)
            ("John Doe", False, True),
            ("John Doe", True, True),
            ("Bad Actor", False, True),
            ("Jane Roe", True, False),
            ("JOHN DOE", False, False),
            ("Kim Darvoz", True, True),  # exempt: the old marker stays
            ("Kim Darvoz", False, False),
        ]
        for target in TARGETS:
            for user, stale, marked in cases:
                with self.subTest(target=target, user=user, stale=stale):
                    node = self.node(user=user, stale=stale)
                    code, screen = node.run(target, ["KESTOR.CFG"], keys="~")
                    self.assertEqual(code, 0)
                    self.assertEqual(node.exists("KESTOR.USR"), marked)
                    if not marked:
                        self.assertEqual(screen_lines(screen)[23:], ["", ""])

    def test_unix_line_ends_decide_as_dos_ones(self):
        """Configuration, DOOR.SYS and lock list saved with LF alone: every
        listed caller is still found and nobody else is."""
        cases = [("John Doe", True), ("Bad Actor", True), ("Jane Roe", False)]
        for target in TARGETS:
            for user, marked in cases:
                with self.subTest(target=target, user=user):
                    node = Node()
                    self.addCleanup(node.close)
                    node.write("KESTOR.CFG", GAP_CONFIG, line_end="\n")
                    node.write("BBS\\DOOR.SYS", door_sys(name=user), line_end="\n")
                    node.write("KESTOR.LST", LOCK_LIST, line_end="\n")
                    code, _ = node.run(target, ["KESTOR.CFG"], keys="~")
                    self.assertEqual(code, 0)
                    self.assertEqual(node.exists("KESTOR.USR"), marked)

    def test_a_blank_after_the_directory_is_ignored(self):
        """Configuration line 2 saved with a trailing blank finds the drop
        file on both programs, as DOS ignores the blank."""
        for target in TARGETS:
            with self.subTest(target=target):
                config = ["GAP", "C:\\BBS ", "free line", "free line", "0"]
                node = self.node(config=config)
                code, _ = node.run(target, ["KESTOR.CFG"], keys="~")
                self.assertEqual(code, 0)
                self.assertTrue(node.exists("KESTOR.USR"))

    def test_no_list_lets_everybody_pass(self):
        for target in TARGETS:
            with self.subTest(target=target):
                node = self.node(lock_list=None, stale=True)
                code, _ = node.run(target, ["KESTOR.CFG"], keys="~")
                self.assertEqual(code, 0)
                self.assertFalse(node.exists("KESTOR.USR"))

    def test_local_logon_takes_the_typed_name(self):
        for target in TARGETS:
            for keys, marked in [("John Doe~~", True), ("~Jane Roe~", False)]:
                with self.subTest(target=target, keys=keys):
                    node = self.node(user=None)
                    code, _ = node.run(target, ["KESTOR.CFG", "/l"], keys=keys)
                    self.assertEqual(code, 0)
                    self.assertEqual(node.exists("KESTOR.USR"), marked)

    def test_slash_question_mark_shows_the_usage_and_checks_nobody(self):
        for target in TARGETS:
            with self.subTest(target=target):
                node = self.node(stale=True)
                code, screen = node.run(target, ["/?"])
                self.assertEqual(code, 0)
                self.assertIn("Usage: KESTOR.COM config-file [/L | irq]", screen_lines(screen))
                self.assertTrue(node.exists("KESTOR.USR"))  # the check never ran

    def test_start_up_faults_show_their_message(self):
        cases = [
            ("no arguments", None, [], FE + " ERROR: Config file name not specified on command line!"),
            ("missing file", None, ["NOSUCH.CFG"], FE + " ERROR: Unable to open file 'NOSUCH.CFG'!"),
            ("bad type", [" gap", "C:\\BBS"], ["KESTOR.CFG"],
             FE + " Error in configuration--invalid BBS type ' GAP'!"),
            ("bad speed", ["GAP", "C:\\BBS", "", "", "fast"], ["KESTOR.CFG"],
             FE + " Error in configuration file 'KESTOR.CFG'!"),
            ("missing drop file", ["GAP", "c:\\nothere"], ["KESTOR.CFG"],
             FE + " ERROR: C:\\NOTHERE\\DOOR.SYS not found!"),
            ("bad drop file", ["GAP", "c:\\bad"], ["KESTOR.CFG"],
             FE + " ERROR: Could not read from file: C:\\BAD\\DOOR.SYS"),
        ]
        for target in TARGETS:
            for name, config, args, message in cases:
                with self.subTest(target=target, case=name):
                    node = self.node(config=config, stale=True)
                    bad = door_sys()
                    bad[14] = "N/A"
                    node.write("BAD\\DOOR.SYS", bad)
                    code, screen = node.run(target, args)
                    self.assertEqual(code, 0)
                    self.assertIn(message, screen_lines(screen))
                    self.assertTrue(node.exists("KESTOR.USR"))  # the check never ran


if __name__ == "__main__":
    unittest.main()
