"""The lock decision end to end, on the Linux program and on KESTOR.COM under DOSBox.

Each case builds a node directory, runs the real program in it and checks what
the batch file would see: the marker file and the exit code, and the local
screen that the run leaves behind.
"""
import os
import stat
import unittest

from dosbox import run_dos
from hostrun import run_host
from node import TARGETS, Node, door_sys
from screen import DENIAL_ROWS, screen_row
from tmux import Terminal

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
            ("JOHN DOE", False, True),  # names match in any letter case
            ("bad actor", False, True),
            ("Kim Darvoz", True, True),  # exempt: the old marker stays
            ("Kim Darvoz", False, False),
            ("KIM DARVOZ", False, True),  # the exemption is exact: listed, denied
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
        """Every start-up fault ends with exit code 1, so that the batch
        file skips the real door: the door could check nobody."""
        cases = [
            ("no arguments", None, [], 1,
             FE + " ERROR: Config file name not specified on command line!"),
            ("missing file", None, ["NOSUCH.CFG"], 1,
             FE + " ERROR: Unable to open file 'NOSUCH.CFG'!"),
            ("bad type", [" gap", "C:\\BBS"], ["KESTOR.CFG"], 1,
             FE + " Error in configuration--invalid BBS type ' GAP'!"),
            ("bad speed", ["GAP", "C:\\BBS", "", "", "fast"], ["KESTOR.CFG"], 1,
             FE + " Error in configuration file 'KESTOR.CFG'!"),
            ("missing drop file", ["GAP", "c:\\nothere"], ["KESTOR.CFG"], 1,
             FE + " ERROR: C:\\NOTHERE\\DOOR.SYS not found!"),
            ("bad drop file", ["GAP", "c:\\bad"], ["KESTOR.CFG"], 1,
             FE + " ERROR: Could not read from file: C:\\BAD\\DOOR.SYS"),
            ("drop file cut before the name", ["GAP", "c:\\cut"], ["KESTOR.CFG"], 1,
             FE + " ERROR: Could not read from file: C:\\CUT\\DOOR.SYS"),
        ]
        for target in TARGETS:
            for name, config, args, exit_code, message in cases:
                with self.subTest(target=target, case=name):
                    node = self.node(config=config, stale=True)
                    bad = door_sys()
                    bad[14] = "N/A"
                    node.write("BAD\\DOOR.SYS", bad)
                    node.write("CUT\\DOOR.SYS", door_sys()[:9])
                    code, screen = node.run(target, args)
                    self.assertEqual(code, exit_code)
                    self.assertIn(message, screen_lines(screen))
                    self.assertTrue(node.exists("KESTOR.USR"))  # the check never ran

    def test_a_missing_drop_file_is_named_as_written_and_as_looked_for(self):
        """On Linux standard error gives the DOS path as the configuration
        names it, then the path the door tried through the drive map."""
        node = self.node(config=["GAP", "c:\\nothere"])
        errors = []
        code, _, _ = run_host(node.path, ["KESTOR.CFG"], env={"KESTOR_DRIVES": "C=" + node.path},
                              errors=errors)
        self.assertEqual(code, 1)
        self.assertEqual(errors, ["kestor: ERROR: C:\\NOTHERE\\DOOR.SYS not found! (on Linux: %s)\n"
                                  % os.path.join(node.path, "nothere", "DOOR.SYS")])

    def test_a_read_only_node_is_read(self):
        """The Linux program on a write-protected node whose files are all
        read-only: every file it only reads is opened for reading, so an
        unlisted caller passes with exit code 0."""
        node = self.node(user="Jane Roe", stale=False)
        for name in ("KESTOR.CFG", "KESTOR.LST", os.path.join("BBS", "DOOR.SYS")):
            os.chmod(os.path.join(node.path, name), stat.S_IRUSR)
        undo = write_protect(node)
        self.addCleanup(undo)
        code, screen = node.run("host", ["KESTOR.CFG"], keys="~")
        undo()
        self.assertEqual(code, 0)
        self.assertEqual([line for line in screen_lines(screen) if line], [])
        self.assertFalse(node.exists("KESTOR.USR"))

    def test_a_name_that_is_no_regular_file_cannot_be_read(self):
        """On Linux a FIFO or a device under a file's name is a file that
        cannot be read: the door neither blocks in the open nor reads on for
        ever, and ends with the file's message and exit code 1."""
        drop_file = os.path.join("BBS", "DOOR.SYS")
        not_found = FE + " ERROR: C:\\BBS\\DOOR.SYS not found!"
        cases = [
            # (the file, what stands in its place, the message)
            ("KESTOR.CFG", "fifo", FE + " ERROR: Unable to open file 'KESTOR.CFG'!"),
            (drop_file, "fifo", not_found),
            (drop_file, "/dev/zero", not_found),
            ("KESTOR.LST", "fifo", CANNOT_READ),
            ("KESTOR.LST", "/dev/zero", CANNOT_READ),
        ]
        for path, kind, message in cases:
            with self.subTest(file=path, kind=kind):
                node = self.node()
                full = os.path.join(node.path, path)
                os.remove(full)
                if kind == "fifo":
                    os.mkfifo(full)
                else:
                    os.symlink(kind, full)
                code, screen = node.run("host", ["KESTOR.CFG"], keys="~")
                self.assertEqual(code, 1)
                self.assertIn(message, screen_lines(screen))

    def test_a_marker_that_is_a_symbolic_link_is_removed_as_a_stale_one(self):
        """On Linux KESTOR.USR as a link, to a file outside the node or to
        nowhere: the link goes, nothing outside the node is created, changed
        or removed, and a listed caller's marker is a file in the node."""
        for user, marked in (("John Doe", True), ("Jane Roe", False)):
            for dangling in (False, True):
                with self.subTest(user=user, dangling=dangling):
                    node = self.node(user=user)
                    outside = Node()
                    self.addCleanup(outside.close)
                    target = os.path.join(outside.path, "target")
                    if not dangling:
                        outside.write("target", data=b"kept")
                    marker = os.path.join(node.path, "KESTOR.USR")
                    os.symlink(target, marker)
                    code, _ = node.run("host", ["KESTOR.CFG"], keys="~")
                    self.assertEqual(code, 0)
                    self.assertFalse(os.path.islink(marker))
                    self.assertEqual(os.path.isfile(marker), marked)
                    self.assertEqual(os.listdir(outside.path), [] if dangling else ["target"])
                    if not dangling:
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), b"kept")


def make_directory(node, name):
    path = os.path.join(node.path, name)
    if os.path.exists(path):
        os.remove(path)
    os.mkdir(path)


def write_protect(node):
    os.chmod(node.path, stat.S_IRUSR | stat.S_IXUSR)
    return lambda: os.chmod(node.path, stat.S_IRWXU)


def make_fifo(node, name):
    path = os.path.join(node.path, name)
    os.remove(path)
    os.mkfifo(path)


CANNOT_REMOVE = FE + " ERROR: Unable to remove KESTOR.USR!"
CANNOT_CREATE = FE + " ERROR: Unable to create KESTOR.USR!"
CANNOT_READ = FE + " ERROR: Unable to read KESTOR.LST!"


class LockFileFaults(unittest.TestCase):
    """A marker or lock list that the door cannot use is said on the local
    screen (and on standard error on Linux) and ends the door with exit code
    1, so that the batch file skips the real door; a listed caller still sees
    the denial screen first."""

    # (case, targets, caller, prepare the node (may return an undo), denied,
    # message)
    CASES = [
        ("a directory named KESTOR.USR, listed", TARGETS, "John Doe",
         lambda node: make_directory(node, "KESTOR.USR"), True, CANNOT_REMOVE),
        ("a directory named KESTOR.USR, not listed", TARGETS, "Jane Roe",
         lambda node: make_directory(node, "KESTOR.USR"), False, CANNOT_REMOVE),
        ("a directory named KESTOR.LST", TARGETS, "John Doe",
         lambda node: make_directory(node, "KESTOR.LST"), False, CANNOT_READ),
        ("a read-only node directory, listed", ("host",), "John Doe", write_protect, True,
         CANNOT_CREATE),
        ("a FIFO named KESTOR.LST", ("host",), "John Doe",
         lambda node: make_fifo(node, "KESTOR.LST"), False, CANNOT_READ),
    ]

    def node(self, user):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", GAP_CONFIG)
        node.write("BBS\\DOOR.SYS", door_sys(name=user))
        node.write("KESTOR.LST", LOCK_LIST)
        return node

    def test_host(self):
        for name, targets, user, prepare, denied, message in self.CASES:
            with self.subTest(case=name):
                node = self.node(user)
                undo = prepare(node)
                if undo:
                    self.addCleanup(undo)
                errors = []
                code, screen, _ = run_host(node.path, ["KESTOR.CFG"], keys=b"\r",
                                           env={"KESTOR_DRIVES": "C=" + node.path},
                                           errors=errors)
                if undo:
                    undo()
                self.assertEqual(code, 1)
                self.assertIn(message, screen_lines(screen))
                # The file as the door names it, then where on Linux it was.
                file = "KESTOR.USR" if "KESTOR.USR" in message else "KESTOR.LST"
                said = "kestor: %s (on Linux: %s)\n" % (message[2:], os.path.join(node.path, file))
                # A read-only node takes no log either, which is said first.
                if prepare is write_protect:
                    said = "kestor: WARNING: Unable to write KESTOR.LOG!\n" + said
                self.assertEqual(errors, [said])
                self.assertFalse(os.path.isfile(os.path.join(node.path, "KESTOR.USR")))

    def test_host_shows_the_denial_screen_first(self):
        """In a terminal: the denial screen waits for its key, and the
        message comes after it."""
        for name, targets, user, prepare, denied, message in self.CASES:
            if not denied:
                continue
            with self.subTest(case=name):
                node = self.node(user)
                undo = prepare(node)
                if undo:
                    self.addCleanup(undo)
                term = Terminal(node.path, ["KESTOR.CFG"],
                                env={"KESTOR_DRIVES": "C=" + node.path})
                self.addCleanup(term.close)
                text = term.wait_for(lambda t: "< ENTER >" in t)
                self.assertIn("John Doe, You Have Been Denied Access To This Door.", text)
                term.keys("Enter")
                # The exit code is test_host's: the pane's status is not
                # always there when tmux first reports the pane dead.
                term.wait_exit()
                self.assertIn(message, term.wait_for(lambda t: message in t))

    def test_dos(self):
        for name, targets, user, prepare, denied, message in self.CASES:
            if "dos" not in targets:
                continue
            with self.subTest(case=name):
                node = self.node(user)
                prepare(node)
                code, final, snap = run_dos(node.path, "KESTOR.CFG", snap_keys="~")
                self.assertEqual(code, 1)
                self.assertIn(message, screen_lines(final))
                self.assertEqual(snap is not None, denied)
                if denied:
                    self.assertEqual(screen_lines(snap.screen)[:len(DENIAL_ROWS)], DENIAL_ROWS)


if __name__ == "__main__":
    unittest.main()
