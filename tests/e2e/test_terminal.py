"""The Linux program in a real terminal: it draws the local screen, takes keys,
and leaves the terminal restored with its last screen readable."""
import unittest

from node import Node, door_sys
from tmux import Terminal


class InATerminal(unittest.TestCase):
    def terminal(self, node, args):
        term = Terminal(node.path, args, env={"KESTOR_DRIVES": "C=" + node.path})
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
        self.assertEqual(term.wait_exit(), 0)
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
