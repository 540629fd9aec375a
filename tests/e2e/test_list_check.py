"""The sysop's check of a lock list, on the Linux program (kestor --check)
and on KCHECK.COM under DOSBox: the same listing, warnings and exit code on
both, and the dry run of the door's decision for a listed caller, one whom a
cut name locks, one who passes and the exempt name."""
import unittest

from dosbox import read_result, run_dos
from hostrun import run_host
from node import TARGETS, Node

CHECK = "KCHECK.COM"
OUT_FILE = "KCOUT.TXT"

LIST = ("john doe=too many complaints\r\n"
        "\r\n"
        "Maximilian Alexander Wellington-Smythe=rude\r\n"
        "John Doe=again\r\n"
        "Bad Actor =x\r\n"
        "   \r\n"
        "\x1aJane Roe=never read\r\n")

LISTING = [
    "KESTOR.LST, each entry as the door compares it:",
    'line 1: "John Doe" = "Too Many Complaints"',
    'line 2: "" = "Unknown!"',
    "line 2: warning: the name is empty: the entry locks only a caller without a name",
    'line 3: "Maximilian Alexander Wellingto" = "Rude"',
    "line 3: warning: the name is longer than 30 characters: the door compares its first 30, "
    '"Maximilian Alexander Wellingto", and locks every caller whose name begins with them',
    'line 4: "John Doe" = "Again"',
    "line 4: warning: the entry compares equal to line 1, which comes first and wins",
    'line 5: "Bad Actor " = "X"',
    "line 5: warning: the name ends in a blank: the entry locks only a caller whose name ends "
    "in the same blanks",
    'line 6: "   " = "Unknown!"',
    "line 6: warning: the line is blanks: the entry locks only a caller whose name is as many "
    "blanks",
    "line 7: warning: the Ctrl-Z on this line ends the list: the door never reads the 1 line of "
    "text after it, from line 7 on",
    "6 warnings.",
]


def check(target, node, args):
    """Runs the check with args in the node; returns (exit code, lines)."""
    if target == "dos":
        tail = (" ".join(args) + " > " + OUT_FILE).strip()
        code, _ = run_dos(node.path, tail, program=CHECK)
        data = read_result(node.path, OUT_FILE)
        line_end = "\r\n"
    else:
        code, _, data = run_host(node.path, ["--check"] + list(args))
        line_end = "\n"
    text = data.decode("cp437")
    assert text.endswith(line_end), repr(text)
    return code, text[:-len(line_end)].split(line_end)


class ListCheck(unittest.TestCase):
    def node(self, data):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.LST", data=data.encode("cp437"))
        return node

    def test_lists_each_entry_and_warns_by_line(self):
        for target in TARGETS:
            with self.subTest(target=target):
                node = self.node(LIST)
                code, lines = check(target, node, [])
                self.assertEqual(lines, LISTING)
                self.assertEqual(code, 1)

    def test_a_clean_list_has_no_warnings_and_exit_code_0(self):
        for target in TARGETS:
            with self.subTest(target=target):
                node = self.node("Bad Actor=flooding\r\nJohn Doe=x\r\n")
                code, lines = check(target, node, ["KESTOR.LST"])
                self.assertEqual(lines[-1], "No warnings.")
                self.assertEqual(code, 0)

    def test_says_whether_the_door_would_lock_a_caller(self):
        cases = [
            ("John Doe", '"John Doe" would be locked by line 1: Too Many Complaints'),
            ("Maximilian Alexander Wellington-Smythe",
             '"Maximilian Alexander Wellington-Smythe" would be locked by line 3: Rude'),
            ("Maximilian Alexander Wellingtonian",
             '"Maximilian Alexander Wellingtonian" would be locked by line 3: Rude'),
            ("Jane Roe", '"Jane Roe" passes: no entry locks this name'),
            ("Kim Darvoz", '"Kim Darvoz" passes: the exempt name always passes'),
        ]
        for target in TARGETS:
            for caller, verdict in cases:
                with self.subTest(target=target, caller=caller):
                    node = self.node(LIST)
                    code, lines = check(target, node, ["KESTOR.LST", caller])
                    self.assertEqual(lines, LISTING + [verdict])
                    self.assertEqual(code, 1)

    def test_a_name_in_several_words_on_linux_needs_quotes(self):
        """Words after the name would be taken for nothing: the Linux check
        says so and checks nothing, where KCHECK takes the rest of the line."""
        node = self.node(LIST)
        errors = []
        code, _, out = run_host(node.path, ["--check", "KESTOR.LST", "John", "Doe"],
                                errors=errors)
        self.assertEqual(code, 1)
        self.assertEqual(out, b"")
        self.assertIn("in quotes", errors[0])
        self.assertFalse(node.exists("KESTOR.LOG"))


if __name__ == "__main__":
    unittest.main()
