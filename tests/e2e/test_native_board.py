"""The README's wrapper scripts for boards with native doors, word for word,
with a stand-in board that does what such a board does: it writes its drop
files into each node's own directory with LF line ends, names in capitals
where such boards write them so (DORINFO1.DEF, CHAIN.TXT), DOOR32.SYS with
comm type 0 and the handle -1 for a door on standard I/O, CALLINFO.BBS with
its speed codes for 38400 and faster, PCBOARD.SYS with USERS.SYS beside it;
it runs the script with the node number (and the caller's socket handle,
an inherited descriptor whose bytes are free of telnet) in an environment
of its own, with the caller on the door's standard input and output or on
that socket, and keeps standard error as its log.

Every listed caller is denied and never reaches the real door; every other
caller reaches it on the same line; a node whose drop file the door cannot
use skips the real door with exit code 1 and says why in the log.
"""
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from dropfiles import callinfo_bbs, chain_txt, door32_sys, dorinfo1_def, pcboard_sys
from test_pty_board import BOARD_PATH, install_real_door, install_script, recipe_blocks
from test_serial import denial_stream

SECTION = "### Boards with native doors on standard I/O or on a socket handle"
STDIO_SCRIPT = "/srv/bbs/doors/lock-stdio.sh"
SOCKET_SCRIPT = "/srv/bbs/doors/lock-socket.sh"
REAL_DOOR = b"This is the real door.\r\n"
SECONDS = 30


def node_config(node):
    """The README's KESTOR.CFG of node 1, made node's as the README says."""
    blocks = [b for b in recipe_blocks(SECTION) if b.startswith("KESTOR.CFG:")]
    assert len(blocks) == 1, blocks
    lines = [line.replace("KESTOR.CFG:", "").strip() for line in blocks[0].split("\n")]
    return [line.replace("NODE1", "NODE%d" % node) for line in lines]


def lf(files):
    """Text drop files with the LF line ends such a board writes."""
    return {name: data.replace(b"\r\n", b"\n") for name, data in files.items()}


class Board:
    """The board's root with two node directories, each with its own
    KESTOR.CFG and the same lock list, the README's scripts and the real
    door."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kestor-native-board-")
        os.makedirs(os.path.join(self.root, "doors"))
        for node in (1, 2):
            os.makedirs(self.node_dir(node))
            with open(os.path.join(self.node_dir(node), "KESTOR.LST"), "wb") as f:
                f.write(b"john doe=too many complaints\n")
        self.scripts = {kind: install_script(self.root, path, SECTION)
                        for kind, path in (("stdio", STDIO_SCRIPT), ("socket", SOCKET_SCRIPT))}
        # On standard I/O the real door has the caller as its standard input
        # and output; on a socket it gets the handle as its argument.
        install_real_door(self.root, 'if [ -n "$1" ]; then exec <&"$1" >&"$1"; fi\n'
                          "printf '%s'\nread -r line\n"
                          % REAL_DOOR.decode().replace("\r\n", "\\r\\n"))

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def node_dir(self, node):
        return os.path.join(self.root, "node%d" % node)

    def real_door_ran(self):
        return os.path.exists(os.path.join(self.root, "realdoor.ran"))

    def marked(self, node):
        return os.path.exists(os.path.join(self.node_dir(node), "KESTOR.USR"))

    def prepare(self, node, kind, files):
        """The node's configuration for the BBS type kind and the drop files
        the board writes for the call."""
        config = node_config(node)
        config[0] = kind
        with open(os.path.join(self.node_dir(node), "KESTOR.CFG"), "w") as f:
            f.write("".join(line + "\n" for line in config))
        for name, data in files.items():
            with open(os.path.join(self.node_dir(node), name), "wb") as f:
                f.write(data)

    def call(self, line, node, kind, files, key):
        """Writes the node's files (HANDLE in them becomes the caller's
        socket handle) and runs the script for a call on node with the
        caller on line ("stdio" or "socket"). The caller types key at the
        denial screen, or a line at the real door. Returns (what the caller
        received, the script's exit status, the board's log)."""
        caller, door_end = socket.socketpair()
        handle = b"%d" % door_end.fileno()
        self.prepare(node, kind, {n: d.replace(b"HANDLE", handle) for n, d in files.items()})
        env = {"PATH": BOARD_PATH, "HOME": self.root}
        args = [self.scripts[line], str(node)]
        if line == "socket":
            args.append(str(door_end.fileno()))
            io = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                  "pass_fds": (door_end.fileno(),)}
        else:
            io = {"stdin": door_end, "stdout": door_end}
        log = tempfile.TemporaryFile()
        script = subprocess.Popen(args, env=env, stderr=log, cwd=self.root,
                                  start_new_session=True, **io)
        door_end.close()
        received = b""
        typed = False
        deadline = time.monotonic() + SECONDS
        with caller:
            while True:
                ready, _, _ = select.select([caller], [], [], max(0, deadline - time.monotonic()))
                if not ready:
                    os.killpg(script.pid, signal.SIGKILL)
                    script.wait()
                    log.close()
                    raise AssertionError("nothing came; the caller got %r" % received)
                chunk = caller.recv(4096)
                if not chunk:
                    break
                received += chunk
                if not typed and received.endswith(b"< ENTER >"):
                    caller.sendall(key)
                    typed = True
                elif not typed and received.endswith(REAL_DOOR):
                    caller.sendall(b"\xffbye\n")
                    typed = True
        code = script.wait(SECONDS)
        log.seek(0)
        with log:
            return received, code, log.read().decode("utf-8", "replace")


class NativeBoard(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.close)

    CALLERS = [
        # name, line, node, BBS type, drop files, listed
        ("DOOR32.SYS comm type 0", "stdio", 1, "DOOR32",
         lf(door32_sys("John Doe", comm="0", handle="-1", speed="38400", alias="Jd")), True),
        ("DOOR32.SYS comm type 0, unlisted", "stdio", 1, "DOOR32",
         lf(door32_sys("Jane Roe", comm="0", handle="-1", speed="38400", alias="Jd")), False),
        ("DOOR32.SYS on node 2", "stdio", 2, "DOOR32",
         lf(door32_sys("John Doe", comm="0", handle="-1", speed="0", alias="Jd")), True),
        ("DORINFO1.DEF in capitals", "stdio", 1, "RBBS",
         lf(dorinfo1_def("JOHN", "DOE", port="COM1", speed="38400 BAUD,N,8,1")), True),
        ("DORINFO1.DEF in capitals, unlisted", "stdio", 1, "RBBS",
         lf(dorinfo1_def("JANE", "ROE", port="COM1", speed="38400 BAUD,N,8,1")), False),
        ("CHAIN.TXT in capitals", "stdio", 1, "WWIV",
         lf(chain_txt("JOHN DOE", speed="38400", port="1")), True),
        ("CALLINFO.BBS speed code 6", "stdio", 1, "WC",
         lf(callinfo_bbs("JOHN DOE", speed_code="6", port="COM1")), True),
        ("CALLINFO.BBS speed code 7", "stdio", 1, "WC",
         lf(callinfo_bbs("John Doe", speed_code="7", port="COM1")), True),
        ("CALLINFO.BBS speed code 7, unlisted", "stdio", 1, "WC",
         lf(callinfo_bbs("Jane Roe", speed_code="7", port="COM1")), False),
        ("a socket handle", "socket", 1, "DOOR32",
         lf(door32_sys("John Doe", comm="2", handle="HANDLE", speed="38400", alias="Jd")), True),
        ("a socket handle, unlisted", "socket", 1, "DOOR32",
         lf(door32_sys("Jane Roe", comm="2", handle="HANDLE", speed="38400", alias="Jd")),
         False),
    ]

    def test_listed_callers_are_denied_and_the_others_reach_the_real_door(self):
        """The listed caller's key at the denial screen is byte 255: on the
        socket, which carries no telnet, it is his key as it is."""
        for name, line, node, kind, files, listed in self.CALLERS:
            with self.subTest(name):
                received, code, log = self.board.call(line, node, kind, files, b"\xff")
                self.assertEqual(code, 0, log)
                self.assertEqual(self.board.marked(node), listed)
                self.assertEqual(self.board.real_door_ran(), not listed)
                if listed:
                    self.assertIn(b"You Have Been Denied Access To This Door.", received)
                    self.assertNotIn(REAL_DOOR, received)
                else:
                    self.assertNotIn(b"Denied", received)
                    self.assertTrue(received.endswith(REAL_DOOR), received)
                self.reset(node)

    def reset(self, node):
        for path in (os.path.join(self.board.node_dir(node), "KESTOR.USR"),
                     os.path.join(self.board.root, "realdoor.ran")):
            if os.path.exists(path):
                os.remove(path)

    def test_pcboard_sys_beside_users_sys_skips_the_real_door_and_says_why(self):
        """Such a board writes USERS.SYS, not the BBS's USERS: every caller,
        listed or not, is skipped with exit code 1, and the log names both
        files."""
        for name in ("John Doe", "Jane Roe"):
            with self.subTest(name):
                files = pcboard_sys(name, speed="38400", port="1")
                files["USERS.SYS"] = files.pop("USERS")[:400]
                received, code, log = self.board.call("stdio", 1, "PCB", files, b"\r")
                self.assertEqual(code, 1)
                self.assertIn("USERS not found", log)
                self.assertIn("USERS.SYS", log)
                self.assertFalse(self.board.real_door_ran())
                self.assertNotIn(REAL_DOOR, received)


if __name__ == "__main__":
    unittest.main()
