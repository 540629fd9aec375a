"""Every BBS type end to end, on both programs: a typical drop file of that
BBS drives the lock decision, and a missing one gives its report."""
import unittest

from dropfiles import LOCAL_CALLERS
from node import TARGETS, Node
from screen import screen_row

FE = "\u25a0"


class EveryBbsType(unittest.TestCase):
    def node(self, keyword, files):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", [keyword.lower(), "c:\\bbs"])
        node.write("KESTOR.LST", ["john doe=x", "JOHN DOE=y"])
        for name, data in files.items():
            node.write("BBS\\" + name, data=data)
        return node

    def test_the_drop_file_names_the_caller(self):
        for target in TARGETS:
            for keyword, (_, build) in LOCAL_CALLERS.items():
                for caller, marked in [("John Doe", True), ("JOHN DOE", True), ("Jane Roe", False)]:
                    with self.subTest(target=target, keyword=keyword, caller=caller):
                        node = self.node(keyword, build(caller))
                        code, _ = node.run(target, ["KESTOR.CFG"], keys="~")
                        self.assertEqual(code, 0)
                        self.assertEqual(node.exists("KESTOR.USR"), marked)

    def test_unix_line_ends_name_the_caller(self):
        """Every text drop file saved with LF alone still names the caller."""
        for target in TARGETS:
            for keyword, (name, build) in LOCAL_CALLERS.items():
                if keyword == "PCB":
                    continue  # record files, no lines
                with self.subTest(target=target, keyword=keyword):
                    files = {n: d.replace(b"\r\n", b"\n") for n, d in build("John Doe").items()}
                    node = self.node(keyword, files)
                    code, _ = node.run(target, ["KESTOR.CFG"], keys="~")
                    self.assertEqual(code, 0)
                    self.assertTrue(node.exists("KESTOR.USR"))

    def test_a_missing_drop_file_is_reported(self):
        for target in TARGETS:
            for keyword, (name, _) in LOCAL_CALLERS.items():
                with self.subTest(target=target, keyword=keyword):
                    node = self.node(keyword, {})
                    code, screen = node.run(target, ["KESTOR.CFG"])
                    self.assertEqual(code, 1)
                    rows = [screen_row(screen, r).rstrip() for r in range(1, 26)]
                    self.assertIn(f"{FE} ERROR: C:\\BBS\\{name} not found!", rows)

    def test_a_drop_file_cut_before_the_end_of_the_name_cannot_be_read(self):
        """A drop file that a full disk or a crash cut off before the caller's
        name, or inside it, ends the door with its reading report and exit
        code 1 before the list is read, so that a listed caller never passes
        by a part of his name."""
        for target in TARGETS:
            for keyword, (name, build) in LOCAL_CALLERS.items():
                files = build("John Doe")
                data = files[name]
                at = next(data.find(p) for p in (b"John Doe", b"John\r\nDoe") if p in data)
                for cut, kept in [("before the name", at), ("inside the name", at + 2)]:
                    with self.subTest(target=target, keyword=keyword, cut=cut):
                        node = self.node(keyword, dict(files, **{name: data[:kept]}))
                        code, screen = node.run(target, ["KESTOR.CFG"], keys="~")
                        self.assertEqual(code, 1)
                        self.assertFalse(node.exists("KESTOR.USR"))
                        rows = [screen_row(screen, r).rstrip() for r in range(1, 26)]
                        self.assertTrue(any(row.startswith(FE + " ERROR") and name in row
                                            for row in rows), rows)


if __name__ == "__main__":
    unittest.main()
