"""The sample DOOR.BAT of examples/node under DOSBox, on a C: tree with the
node in C:\\BBS\\NODE1: the real door runs only for a caller whom Kestor let
pass, and a node where Kestor could not use a file (exit code 1) never runs
it, whatever marker an earlier call left.

The real door is a stand-in that leaves a trace: VIDSAVE.COM of the dos
build, named REALDOOR.EXE, writes the screen into the file its command line
names, so the door ran exactly when DOOR.SYS holds the 4000 bytes of a
screen afterwards.
"""
import os
import shutil
import tempfile
import unittest

import dosbox
from node import door_sys

EXAMPLE_NODE = os.path.join(dosbox.REPO, "examples", "node")
NODE = ("BBS", "NODE1")
DONE_FILE = "KDONE.TXT"


class SampleBatchFile(unittest.TestCase):
    def make_node(self):
        self.root = tempfile.mkdtemp(prefix="kestor-batch-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.node = os.path.join(self.root, *NODE)
        os.makedirs(self.node)
        for name in ("KESTOR.CFG", "KESTOR.LST", "DOOR.BAT"):
            shutil.copyfile(os.path.join(EXAMPLE_NODE, name), os.path.join(self.node, name))
        shutil.copyfile(os.path.join(dosbox.DOS_DIR, dosbox.DOOR),
                        os.path.join(self.node, dosbox.DOOR))
        shutil.copyfile(os.path.join(dosbox.DOS_DIR, "VIDSAVE.COM"),
                        os.path.join(self.node, "REALDOOR.EXE"))

    def path(self, name):
        return os.path.join(self.node, name)

    def write_door_sys(self, name, lines=None):
        lines = door_sys(name=name) if lines is None else lines
        with open(self.path("DOOR.SYS"), "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode("cp437"))

    def run_batch(self):
        """Runs the sample batch file as a BBS would, Enter queued for a
        denial screen; returns True when the real door ran."""
        batch = ["@echo off", "C:\\KEYQ ~", "call \\BBS\\NODE1\\DOOR.BAT", "cd \\",
                 "echo done>" + DONE_FILE, "exit"]
        log = dosbox.run_session(self.root, "\r\n".join(batch) + "\r\n", ["KEYQ.COM"])
        self.assertIsNotNone(dosbox.read_result(self.root, DONE_FILE), log)
        return os.path.getsize(self.path("DOOR.SYS")) == dosbox.SCREEN_BYTES

    def test_the_real_door_runs_only_for_a_caller_kestor_let_pass(self):
        def stale_marker():
            open(self.path("KESTOR.USR"), "wb").close()

        def list_is_a_directory():
            os.remove(self.path("KESTOR.LST"))
            os.mkdir(self.path("KESTOR.LST"))

        def marker_is_a_directory():
            os.mkdir(self.path("KESTOR.USR"))

        cases = [
            # (case, caller, node change, the real door runs)
            ("an unlisted caller", "Jane Roe", None, True),
            ("an unlisted caller after a stale marker", "Jane Roe", stale_marker, True),
            ("a listed caller", "John Doe", None, False),
            ("a list that cannot be read", "John Doe", list_is_a_directory, False),
            ("a list that cannot be read, after a stale marker", "John Doe",
             lambda: (list_is_a_directory(), stale_marker()), False),
            ("a directory named KESTOR.USR", "Jane Roe", marker_is_a_directory, False),
            ("a drop file cut before the name", None, None, False),
        ]
        for name, caller, change, runs in cases:
            with self.subTest(case=name):
                self.make_node()
                if caller is None:
                    self.write_door_sys("", door_sys()[:9])
                else:
                    self.write_door_sys(caller)
                if change:
                    change()
                self.assertEqual(self.run_batch(), runs)


if __name__ == "__main__":
    unittest.main()
