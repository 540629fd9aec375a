"""The log of what the lock did, on the Linux program and on KESTOR.COM under
DOSBox: a denial and a fault with exit code 1 each leave one line, a caller
who passes none; doors that share a log at once leave whole lines; a log that
cannot be written changes nothing but a message."""
import os
import re
import subprocess
import tempfile
import shutil
import unittest

from dosbox import run_dos
from hostrun import kestor_bin, run_host
from node import TARGETS, Node, door_sys
from screen import screen_row

GAP_CONFIG = ["GAP", "C:\\BBS"]
LOCK_LIST = ["john doe=too many complaints", "Bad Actor=flooding"]
FE = "\u25a0"
STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d "
CANNOT_WRITE = "WARNING: Unable to write KESTOR.LOG!"


def line_end(target):
    return "\r\n" if target == "dos" else "\n"


def screen_lines(screen):
    return [screen_row(screen, row).rstrip() for row in range(1, 26)]


def run(target, node, args, env=None):
    """Runs the door; returns (exit code, screen, standard error or None)."""
    if target == "dos":
        code, screen = run_dos(node.path, " ".join(args), keys="~", env=env)
        return code, screen, None
    errors = []
    code, screen, _ = run_host(node.path, args, keys=b"\r",
                               env=dict({"KESTOR_DRIVES": "C=" + node.path}, **(env or {})),
                               errors=errors)
    return code, screen, errors[0]


def read(node, name):
    path = os.path.join(node.path, name)
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("cp437")


class RunLog(unittest.TestCase):
    def node(self, user="John Doe", number=1):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", GAP_CONFIG)
        node.write("BBS\\DOOR.SYS", door_sys(name=user, node=number))
        node.write("KESTOR.LST", LOCK_LIST)
        return node

    def test_a_denial_and_a_fault_leave_a_line_and_a_pass_none(self):
        cases = [
            # (case, caller, node, arguments, exit code, the line after the stamp)
            ("a denial", "John Doe", 4, ["KESTOR.CFG"], 0,
             'node 4 "John Doe" denied: Too Many Complaints'),
            ("a caller who passes", "Jane Roe", 1, ["KESTOR.CFG"], 0, None),
            ("the exempt name", "Kim Darvoz", 1, ["KESTOR.CFG"], 0, None),
            ("a fault", "John Doe", 1, ["NOSUCH.CFG"], 1,
             "node 1 \"\" fault: ERROR: Unable to open file 'NOSUCH.CFG'!"),
        ]
        for target in TARGETS:
            for name, user, number, args, exit_code, line in cases:
                with self.subTest(target=target, case=name):
                    node = self.node(user, number)
                    code, _, _ = run(target, node, args)
                    self.assertEqual(code, exit_code)
                    log = read(node, "KESTOR.LOG")
                    if line is None:
                        self.assertIsNone(log)
                    else:
                        self.assertRegex(log, "^" + STAMP + re.escape(line + line_end(target))
                                         + "$")

    def test_the_setting_names_another_log_or_none(self):
        cases = [("LOGS\\NODES.LOG", "LOGS/NODES.LOG"), ("off", None)]
        for target in TARGETS:
            for setting, file in cases:
                with self.subTest(target=target, setting=setting):
                    node = self.node()
                    os.mkdir(os.path.join(node.path, "LOGS"))
                    code, _, _ = run(target, node, ["KESTOR.CFG"], env={"KESTOR_LOG": setting})
                    self.assertEqual(code, 0)
                    self.assertIsNone(read(node, "KESTOR.LOG"))
                    if file is not None:
                        self.assertRegex(read(node, file), "^" + STAMP + 'node 1 "John Doe" denied')

    def test_a_log_that_cannot_be_written_changes_nothing_but_a_message(self):
        """Read-only on Linux; on DOS a directory of the log's name (DOSBox
        run as root would write a read-only file)."""
        for target in TARGETS:
            with self.subTest(target=target):
                node = self.node()
                path = os.path.join(node.path, "KESTOR.LOG")
                if target == "dos":
                    os.mkdir(path)
                else:
                    with open(path, "w") as f:
                        f.write("old\n")
                    os.chmod(path, 0o444)
                code, screen, errors = run(target, node, ["KESTOR.CFG"])
                self.assertEqual(code, 0)
                self.assertTrue(node.exists("KESTOR.USR"))
                self.assertEqual(screen_lines(screen).count(FE + " " + CANNOT_WRITE), 1)
                if target == "host":
                    self.assertEqual(errors, "kestor: %s\n" % CANNOT_WRITE)
                    self.assertEqual(read(node, "KESTOR.LOG"), "old\n")

    def test_doors_that_share_a_log_at_once_leave_whole_lines(self):
        """Linux doors on twelve nodes, started together, deny their callers
        into one log on drive D:."""
        shared = tempfile.mkdtemp(prefix="kestor-shared-log-")
        self.addCleanup(shutil.rmtree, shared, True)
        doors = []
        for number in range(1, 13):
            node = self.node("Bad Actor", number)
            env = dict(os.environ, KESTOR_DRIVES="C=%s,D=%s" % (node.path, shared),
                       KESTOR_LOG="D:\\KESTOR.LOG", KESTOR_CONSOLE="off")
            doors.append(subprocess.Popen([kestor_bin(), "KESTOR.CFG"], cwd=node.path, env=env,
                                          stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
        for door in doors:
            door.communicate(b"\r", timeout=60)
            self.assertEqual(door.returncode, 0)
        with open(os.path.join(shared, "KESTOR.LOG"), "rb") as f:
            lines = f.read().decode("cp437").split("\n")
        self.assertEqual(lines[-1], "")
        nodes = []
        for line in lines[:-1]:
            match = re.fullmatch(STAMP + r'node (\d+) "Bad Actor" denied: Flooding', line)
            self.assertIsNotNone(match, line)
            nodes.append(int(match.group(1)))
        self.assertEqual(sorted(nodes), list(range(1, 13)))


if __name__ == "__main__":
    unittest.main()
