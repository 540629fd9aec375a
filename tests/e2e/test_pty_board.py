"""The README's recipes for boards that run their doors on a pseudo-terminal,
word for word, with a stand-in board that does what such a board does: it
writes the drop file into a drop directory of its own with CR LF line ends
(door32.sys in lower case), starts the door on a new pseudo-terminal in a
new session with that terminal as its controlling terminal, and plays the
caller on the terminal's other side; when the caller hangs up it closes
the terminal. The board that bridges one TCP connection per door run runs
the README's script, joins the script's connection to its caller, and sends
SIGHUP to the script's process group when that connection closes.

The caller gets the door's bytes as they are (no CR CR LF), a key reaches
the door without Enter and is not echoed, the terminal's settings come back
at the end, and a hang-up ends the door through its shutdown.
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
from test_serial import denial_stream

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
README = os.path.join(REPO, "README.md")
SECTION = "### Boards that run their doors on a pseudo-terminal"
# The recipes' placeholders: the board's directory and the node's port.
RECIPE_ROOT = "/srv/bbs"
NODE_DIR = "node1"
DROP_DIR = ("drop", "node1")
REAL_DOOR = b"This is the real door.\r\n"
SECONDS = 30


def recipe_blocks():
    """The indented blocks of the README's section, without their indent."""
    with open(README) as f:
        text = f.read()
    start = text.index(SECTION)
    end = text.find("\n## ", start)
    blocks = re.findall(r"((?:^    .*\n|^\n)+)", text[start:end], re.M)
    return [re.sub(r"^    ", "", b, flags=re.M).strip("\n") for b in blocks if b.strip()]


def pty_recipes():
    """(configuration lines, the board's command) of each terminal recipe."""
    recipes = []
    for block in recipe_blocks():
        if not block.startswith("KESTOR.CFG:"):
            continue
        config, command = [], None
        for line in block.split("\n"):
            if line.startswith("the board runs:"):
                command = line[len("the board runs:"):].strip()
            else:
                config.append(line.replace("KESTOR.CFG:", "").strip())
        recipes.append((config, command))
    return recipes


def bridge_script():
    scripts = [b for b in recipe_blocks() if b.startswith("#!/bin/bash")]
    assert len(scripts) == 1, scripts
    return scripts[0] + "\n"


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
    and the lock list locking John Doe."""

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

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("KESTOR_")}
        env["PATH"] = os.path.dirname(kestor_bin()) + os.pathsep + env.get("PATH", "")
        return env

    def start_on_terminal(self, command):
        """Starts the board's command in the node directory on a new
        pseudo-terminal, in a new session whose controlling terminal it is.
        Returns the process, the terminal's two sides and the terminal's
        settings before the door."""
        master, slave = os.openpty()
        settings = termios.tcgetattr(slave)
        # The board starts the program itself, with the recipe's variables
        # in its environment: no shell stands between.
        words = shlex.split(command.replace(RECIPE_ROOT, self.root))
        env = self.env()
        while "=" in words[0]:
            name, _, value = words.pop(0).partition("=")
            env[name] = value
        process = subprocess.Popen(
            words, cwd=self.node, env=env, stdin=slave, stdout=slave,
            stderr=slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        return process, master, slave, settings


class TerminalRecipes(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.close)

    def recipe(self, kind):
        for config, command in pty_recipes():
            if config[0] == kind:
                return config, command
        raise AssertionError("the README has no %s recipe" % kind)

    def write_drop_file(self, kind):
        """The drop file as such a board writes it: CR LF, in its own drop
        directory, door32.sys in lower case with handle -1."""
        if kind == "GAP":
            data = "".join(line + "\r\n" for line in door_sys(port="COM1:", speed="38400"))
            self.board.write(self.board.drop, "DOOR.SYS", data.encode("cp437"))
        else:
            files = door32_sys("John Doe", comm="2", handle="-1", speed="38400", alias="Jd")
            self.board.write(self.board.drop, "door32.sys", files["DOOR32.SYS"])

    def start(self, kind):
        config, command = self.recipe(kind)
        self.board.write(self.board.node, "KESTOR.CFG",
                         "".join(line + "\r\n" for line in config).encode("cp437"))
        self.write_drop_file(kind)
        process, master, slave, settings = self.board.start_on_terminal(command)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process, master, slave, settings

    def test_the_caller_on_the_terminal_gets_the_bytes_as_they_are(self):
        for kind in ("GAP", "DOOR32"):
            with self.subTest(recipe=kind):
                process, master, slave, before = self.start(kind)
                before_key, whole = denial_stream("John Doe", "Too Many Complaints")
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
                self.assertEqual(after, before, "the terminal's settings were not given back")
                os.remove(os.path.join(self.board.node, "KESTOR.USR"))

    def test_a_hang_up_ends_the_door_through_its_shutdown(self):
        process, master, slave, _ = self.start("GAP")
        os.close(slave)
        read_until(master, b"", b"< ENTER >")
        os.close(master)  # the caller hung up: the board closes the terminal
        self.assertEqual(process.wait(SECONDS), 0)
        self.assertTrue(self.board.marked())


class BridgingBoard(unittest.TestCase):
    """Listens on a new port for each door run, runs the README's script
    with it, joins the script's one connection to the caller (a socket pair
    here) and sends SIGHUP to the script's process group when that
    connection closes."""

    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.close)
        self.board.write(self.board.node, "KESTOR.CFG", b"GAP\r\nC:\\DROP\\NODE1\r\n")
        self.bin = os.path.join(self.board.root, "bin")
        os.makedirs(self.bin)
        realdoor = os.path.join(self.bin, "realdoor")
        with open(realdoor, "w") as f:
            f.write("#!/bin/sh\nprintf '%s'\nread -r line\n" % REAL_DOOR.decode().replace("\r\n", "\\r\\n"))
        os.chmod(realdoor, 0o755)
        with open(os.path.join(self.board.root, "door.sh"), "w") as f:
            f.write(bridge_script().replace(RECIPE_ROOT, self.board.root))

    def call(self, name):
        """One door run for the caller of that name; returns what the caller
        received and the script's exit status."""
        data = "".join(line + "\r\n" for line in door_sys(name=name, port="COM1:", speed="38400"))
        self.board.write(self.board.drop, "DOOR.SYS", data.encode("cp437"))
        listener = socket.create_server(("127.0.0.1", 0))
        listener.settimeout(SECONDS)
        env = self.board.env()
        env["PATH"] = self.bin + os.pathsep + env["PATH"]
        env["PORT"] = str(listener.getsockname()[1])
        script = subprocess.Popen(["bash", os.path.join(self.board.root, "door.sh")],
                                  env=env, stdin=subprocess.DEVNULL, start_new_session=True)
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
