"""The README's wrapper scripts for boards that run their doors on a
pseudo-terminal, word for word, with a stand-in board that does what such a
board does: it writes the drop file into a drop directory of its own with
CR LF line ends (door32.sys in lower case, names as the caller typed them
or in capitals), starts the script on a new pseudo-terminal in a new session
with that terminal as its controlling terminal and an environment of its
own (no kestor on the PATH), and plays the caller on the terminal's other
side; when the caller hangs up it closes the terminal. The board that
bridges one TCP connection per door run runs the README's bridging script,
joins the script's connection to its caller, and sends SIGHUP to the
script's process group when that connection closes.

The caller gets the door's bytes as they are (no CR CR LF), a key reaches
the door without Enter and is not echoed, the terminal's settings come back
at the end, a listed caller never reaches the real door and every other
caller does on the same terminal, and a hang-up ends the door through its
shutdown without the real door.
"""
import fcntl
import os
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import termios
import time
import unittest

from dropfiles import door32_sys
from hostrun import kestor_bin
from node import door_sys
from test_serial import LOSS_OF_CARRIER, denial_stream, screen_lines

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
README = os.path.join(REPO, "README.md")
SECTION = "### Boards that run their doors on a pseudo-terminal"
# The recipes' placeholders: the board's directory, the installed program.
RECIPE_ROOT = "/srv/bbs"
RECIPE_KESTOR = "/usr/bin/kestor"
NODE_DIR = "node1"
DROP_DIR = ("drop", "node1")
REAL_DOOR = b"This is the real door.\r\n"
SECONDS = 30
# What a board that replaces the door's environment gives it.
BOARD_PATH = "/usr/bin:/bin"


def recipe_blocks(section=SECTION):
    """The indented blocks of the README's section, without their indent."""
    with open(README) as f:
        text = f.read()
    start = text.index(section)
    end = text.find("\n### ", start + len(section))
    blocks = re.findall(r"((?:^    .*\n|^\n)+)", text[start:end], re.M)
    return [re.sub(r"^    ", "", b, flags=re.M).strip("\n") for b in blocks if b.strip()]


def pty_configs():
    """The configuration lines of each KESTOR.CFG block."""
    configs = []
    for block in recipe_blocks():
        if block.startswith("KESTOR.CFG:"):
            configs.append([line.replace("KESTOR.CFG:", "").strip()
                            for line in block.split("\n")])
    return configs


def script(path, section=SECTION):
    """The wrapper script whose second line names it as path."""
    scripts = [b for b in recipe_blocks(section)
               if b.startswith("#!") and b.split("\n")[1].startswith("# " + path)]
    assert len(scripts) == 1, scripts
    return scripts[0] + "\n"


def install_script(root, path, section=SECTION):
    """Writes the README's script named path under the board's root, with
    the root and the program put in for their placeholders, executable;
    returns where it is."""
    text = script(path, section).replace(RECIPE_KESTOR, kestor_bin()).replace(RECIPE_ROOT, root)
    where = root + path[len(RECIPE_ROOT):]
    with open(where, "w") as f:
        f.write(text)
    os.chmod(where, 0o755)
    return where


def install_real_door(root, body):
    """/srv/bbs/doors/realdoor of the recipes: a shell script that notes its
    run in the board's root (realdoor.ran), then runs body."""
    os.makedirs(os.path.join(root, "doors"), exist_ok=True)
    path = os.path.join(root, "doors", "realdoor")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n: > %s\n%s" % (shlex.quote(os.path.join(root, "realdoor.ran")), body))
    os.chmod(path, 0o755)


def read_until(fd, data, marker, seconds=SECONDS):
    """Reads a terminal's other side (or a socket's descriptor) until marker
    has come; the end of the terminal raises."""
    deadline = time.monotonic() + seconds
    while marker not in data:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError("%r never came; got %r" % (marker, data))
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError("the terminal ended; got %r" % data)
        data += chunk
    return data


def read_to_end(fd, seconds=SECONDS):
    """Everything until the terminal's other side reports its end (EIO once
    every process has closed the terminal)."""
    data = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            return data
        if not chunk:
            return data
        data += chunk
    raise AssertionError("the terminal never ended; got %r" % data)


class Board:
    """A node directory under a board root, the board's own drop directory,
    the lock list locking John Doe as the README writes it, and the real
    door."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kestor-pty-board-")
        self.node = os.path.join(self.root, NODE_DIR)
        self.drop = os.path.join(self.root, *DROP_DIR)
        os.makedirs(self.node)
        os.makedirs(self.drop)
        self.write(self.node, "KESTOR.LST", b"john doe=too many complaints\r\n")

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write(self, directory, name, data):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)

    def marked(self):
        return os.path.exists(os.path.join(self.node, "KESTOR.USR"))

    def real_door_ran(self):
        return os.path.exists(os.path.join(self.root, "realdoor.ran"))

    def env(self):
        """The door's whole environment, as such a board sets it: no KESTOR_
        settings and no kestor on the PATH."""
        env = {"PATH": BOARD_PATH, "HOME": self.root}
        if "XDG_RUNTIME_DIR" in os.environ:
            env["XDG_RUNTIME_DIR"] = os.environ["XDG_RUNTIME_DIR"]
        return env

    def start_on_terminal(self, command, controlling=True, env=None):
        """Starts the board's command in the node directory on a new
        pseudo-terminal, in a new session whose controlling terminal it is
        (unless controlling is False), with env added to the board's
        environment. Returns the process, the terminal's two sides and the
        terminal's settings before the door."""
        master, slave = os.openpty()
        settings = termios.tcgetattr(slave)
        process = subprocess.Popen(
            [command], cwd=self.node, env=dict(self.env(), **(env or {})), stdin=slave,
            stdout=slave, stderr=slave, start_new_session=True,
            preexec_fn=(lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)) if controlling else None)
        return process, master, slave, settings


class TerminalRecipes(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.close)
        self.door = install_script(self.board.root, "/srv/bbs/node1/door.sh")
        install_real_door(self.board.root, "printf '%s'\nread -r line\n"
                          % REAL_DOOR.decode().replace("\r\n", "\\r\\n"))

    def config(self, kind):
        for config in pty_configs():
            if config[0] == kind:
                return config
        raise AssertionError("the README has no %s configuration" % kind)

    def write_drop_file(self, kind, name):
        """The drop file as such a board writes it: CR LF, in its own drop
        directory, door32.sys in lower case with handle -1."""
        for old in ("DOOR.SYS", "door32.sys"):
            if os.path.exists(os.path.join(self.board.drop, old)):
                os.remove(os.path.join(self.board.drop, old))
        if kind == "GAP":
            data = "".join(line + "\r\n"
                           for line in door_sys(name=name, port="COM1:", speed="38400"))
            self.board.write(self.board.drop, "DOOR.SYS", data.encode("cp437"))
        else:
            files = door32_sys(name, comm="2", handle="-1", speed="38400", alias="Jd")
            self.board.write(self.board.drop, "door32.sys", files["DOOR32.SYS"])

    def start(self, kind, name="John Doe", **terminal):
        config = self.config(kind)
        self.board.write(self.board.node, "KESTOR.CFG",
                         "".join(line + "\r\n" for line in config).encode("cp437"))
        self.write_drop_file(kind, name)
        process, master, slave, settings = self.board.start_on_terminal(self.door, **terminal)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process, master, slave, settings

    def test_the_caller_on_the_terminal_gets_the_bytes_as_they_are(self):
        """A listed caller, in the letter case of the drop file or in
        capitals, gets the denial screen and never the real door."""
        for kind in ("GAP", "DOOR32"):
            for name in ("John Doe", "JOHN DOE"):
                with self.subTest(recipe=kind, name=name):
                    process, master, slave, before = self.start(kind, name)
                    before_key, whole = denial_stream(name, "Too Many Complaints")
                    got = read_until(master, b"", b"< ENTER >")
                    # One key, no Enter: a terminal in line mode would hold it.
                    os.write(master, b"x")
                    self.assertEqual(process.wait(SECONDS), 0)
                    after = termios.tcgetattr(slave)
                    os.close(slave)
                    got += read_to_end(master)
                    os.close(master)
                    self.assertEqual(got[:len(before_key)], before_key)
                    self.assertEqual(got, whole)  # nothing echoed, no CR added
                    self.assertTrue(self.board.marked())
                    self.assertFalse(self.board.real_door_ran())
                    self.assertEqual(after, before, "the terminal's settings were not given back")

    def test_an_unlisted_caller_reaches_the_real_door_on_the_terminal(self):
        for kind in ("GAP", "DOOR32"):
            with self.subTest(recipe=kind):
                process, master, slave, _ = self.start(kind, "Jane Roe")
                # The terminal is the board's again: its output processing
                # makes the real door's CR LF a CR CR LF.
                got = read_until(master, b"", REAL_DOOR.rstrip())
                os.write(master, b"bye\r")
                self.assertEqual(process.wait(SECONDS), 0)
                os.close(slave)
                os.close(master)
                self.assertNotIn(b"Denied", got)
                self.assertFalse(self.board.marked())
                self.assertTrue(self.board.real_door_ran())
                os.remove(os.path.join(self.board.root, "realdoor.ran"))

    def test_a_hang_up_ends_the_door_through_its_shutdown(self):
        """The board closes the terminal at the denial screen: the script
        and the door end (on the terminal's SIGHUP) without the real door."""
        process, master, slave, _ = self.start("GAP")
        os.close(slave)
        read_until(master, b"", b"< ENTER >")
        os.close(master)  # the caller hung up: the board closes the terminal
        process.wait(SECONDS)
        self.assertTrue(self.board.marked())
        self.assertFalse(self.board.real_door_ran())

    def test_a_hang_up_of_a_terminal_without_the_signal_ends_the_door_at_once(self):
        """A terminal that is not the door's controlling one brings no
        SIGHUP when the board closes it: the waiting door sees the terminal
        hang up and ends with the carrier message, long before the
        inactivity watchdog, without the real door."""
        dump = os.path.join(self.board.root, "screen.bin")
        process, master, slave, _ = self.start("GAP", controlling=False,
                                               env={"KESTOR_VIDEO_DUMP": dump})
        os.close(slave)
        read_until(master, b"", b"< ENTER >")
        os.close(master)
        self.assertEqual(process.wait(SECONDS), 0)
        with open(dump, "rb") as f:
            self.assertIn(LOSS_OF_CARRIER, screen_lines(f.read()))
        self.assertTrue(self.board.marked())
        self.assertFalse(self.board.real_door_ran())


class BridgingBoard(unittest.TestCase):
    """Listens on a new port for each door run, runs the README's script
    with it, joins the script's one connection to the caller (a socket pair
    here) and sends SIGHUP to the script's process group when that
    connection closes."""

    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.close)
        self.board.write(self.board.node, "KESTOR.CFG", b"GAP\r\nC:\\DROP\\NODE1\r\n")
        install_real_door(self.board.root, "printf '%s'\nread -r line\n"
                          % REAL_DOOR.decode().replace("\r\n", "\\r\\n"))
        self.script = install_script(self.board.root, "/srv/bbs/node1/bridge.sh")

    def call(self, name):
        """One door run for the caller of that name; returns what the caller
        received and the script's exit status."""
        data = "".join(line + "\r\n" for line in door_sys(name=name, port="COM1:", speed="38400"))
        self.board.write(self.board.drop, "DOOR.SYS", data.encode("cp437"))
        listener = socket.create_server(("127.0.0.1", 0))
        listener.settimeout(SECONDS)
        env = self.board.env()
        env["PORT"] = str(listener.getsockname()[1])
        script = subprocess.Popen([self.script], env=env, stdin=subprocess.DEVNULL,
                                  start_new_session=True)
        self.addCleanup(lambda: script.poll() is None and script.kill())
        door, _ = listener.accept()
        listener.close()
        caller, board_end = socket.socketpair()
        received = b""
        typed = False
        with door, caller, board_end:
            while True:
                ready, _, _ = select.select([door, board_end, caller], [], [], SECONDS)
                if not ready:
                    raise AssertionError("nothing moved; the caller got %r" % received)
                if caller in ready:
                    received += caller.recv(4096)
                    if not typed and received.endswith(b"< ENTER >"):
                        caller.sendall(b"\r")
                        typed = True
                    elif not typed and received.endswith(REAL_DOOR):
                        caller.sendall(b"bye\n")
                        typed = True
                if board_end in ready:
                    door.sendall(board_end.recv(4096))
                if door in ready:
                    chunk = door.recv(4096)
                    if not chunk:
                        break
                    board_end.sendall(chunk)
            # The connection closed: the board ends the script.
            try:
                os.killpg(script.pid, signal.SIGHUP)
            except ProcessLookupError:
                pass
            board_end.close()
            received += read_rest(caller)
        return received, script.wait(SECONDS)

    def test_a_listed_caller_is_denied_and_the_real_door_skipped(self):
        received, code = self.call("John Doe")
        self.assertEqual(received, denial_stream("John Doe", "Too Many Complaints")[1])
        self.assertEqual(code, 0)
        self.assertTrue(self.board.marked())

    def test_an_unlisted_caller_reaches_the_real_door_on_the_same_connection(self):
        received, code = self.call("Jane Roe")
        self.assertTrue(received.endswith(REAL_DOOR), received)
        self.assertNotIn(b"Denied", received)
        self.assertFalse(self.board.marked())


def read_rest(sock):
    sock.settimeout(SECONDS)
    data = b""
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            return data
        data += chunk


if __name__ == "__main__":
    unittest.main()
