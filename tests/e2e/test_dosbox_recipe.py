"""The README's recipe for KESTOR.COM under DOSBox on a Linux board, word for
word: its configuration lines and autoexec, taken from the README, on a
C: tree with the example node in C:\\BBS\\NODE1, DOSBox started as the recipe
says, and the test as the board with its caller on TCP: it listens on the
node's port and takes the call that DOSBox's modem makes. The only line
added is VIDSAVE before the autoexec's exit, to keep the local screen.

The caller receives the whole denial screen from its first byte and nothing
else, and its Enter ends the door; a caller who hangs up before the door
starts leaves the carrier message on the local screen.
"""
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import dosbox
from node import door_sys
from test_serial import LOSS_OF_CARRIER, denial_stream

README = os.path.join(dosbox.REPO, "README.md")
EXAMPLE_NODE = os.path.join(dosbox.REPO, "examples", "node")
SECTION = "## KESTOR.COM under DOSBox on a Linux board"
# The recipe's placeholders: the directory DOS sees as C: and the node's port.
RECIPE_ROOT = "/srv/dosbbs"
RECIPE_PORT = "5001"
COMMAND = "SDL_VIDEODRIVER=dummy dosbox -conf node1.conf -exit -noconsole"
NODE = ("BBS", "NODE1")
SCREEN_FILE = "KSCREEN.BIN"
CALL_SECONDS = 60


def recipe_blocks():
    """The indented blocks of the README's DOSBox section, in order."""
    with open(README) as f:
        text = f.read()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    blocks = re.findall(r"((?:^    .*\n|^\n)+)", text[start:end], re.M)
    return [re.sub(r"^    ", "", b, flags=re.M).strip("\n") for b in blocks if b.strip()]


def write_dial_file(root, port):
    """Runs the README's command that writes the node's dial file, with the
    placeholders filled."""
    line = recipe_blocks()[0]
    assert line.startswith("printf ") and "DIAL.TXT" in line, line
    line = line.replace(RECIPE_ROOT, root).replace(":" + RECIPE_PORT, ":%d" % port)
    subprocess.run(["sh", "-c", line], check=True)


def recipe_conf(root, port):
    """DOSBox's headless defaults of the tests, then the recipe's lines with
    the placeholders filled (the board's port for the node's) and VIDSAVE
    before the final exit."""
    fragment = recipe_blocks()[1]
    assert "[serial]" in fragment and "[autoexec]" in fragment, fragment
    fragment = fragment.replace(RECIPE_ROOT, root).replace(":" + RECIPE_PORT, ":%d" % port)
    lines = fragment.split("\n")
    assert lines[-1] == "exit", lines
    lines.insert(len(lines) - 1, "C:\\VIDSAVE C:\\" + SCREEN_FILE)
    out = []
    for name, values in dosbox.DEFAULT_CONF.items():
        if name == "serial":
            continue
        out.append("[%s]" % name)
        out += ["%s=%s" % kv for kv in values.items()]
        out.append("")
    return "\n".join(out + lines) + "\n"


class Caller(threading.Thread):
    """The board's caller: takes the call DOSBox makes to the node's port,
    then either hangs up at once or reads the denial screen, types Enter
    once it has come (typed_after: how many bytes had come then) and reads
    on until DOSBox hangs up."""

    def __init__(self, hang_up=False):
        super().__init__(daemon=True)
        self.hang_up = hang_up
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.listener.settimeout(CALL_SECONDS)
        self.received = b""
        self.typed_after = None
        self.error = None

    def run(self):
        try:
            sock, _ = self.listener.accept()
        except OSError as e:
            self.error = e
            return
        finally:
            self.listener.close()
        with sock:
            if self.hang_up:
                return
            sock.settimeout(0.1)
            deadline = time.time() + CALL_SECONDS
            typed = False
            while time.time() < deadline:
                if not typed and self.received.endswith(b"< ENTER >"):
                    sock.sendall(b"\r")
                    typed = True
                    self.typed_after = len(self.received)
                try:
                    data = sock.recv(65536)
                except socket.timeout:
                    continue
                except OSError as e:
                    self.error = e
                    return
                if not data:
                    return
                self.received += data
            self.error = AssertionError("DOSBox never hung up; received %r" % self.received)


class DosBoxRecipe(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kestor-recipe-")
        self.node = os.path.join(self.root, *NODE)
        os.makedirs(self.node)
        for name in ("KESTOR.CFG", "KESTOR.LST", "DOOR.BAT"):
            shutil.copyfile(os.path.join(EXAMPLE_NODE, name), os.path.join(self.node, name))
        shutil.copyfile(os.path.join(dosbox.DOS_DIR, dosbox.DOOR),
                        os.path.join(self.node, dosbox.DOOR))
        shutil.copyfile(os.path.join(dosbox.DOS_DIR, "VIDSAVE.COM"),
                        os.path.join(self.root, "VIDSAVE.COM"))
        # The drop file the board writes for the call: the caller on COM1.
        with open(os.path.join(self.node, "DOOR.SYS"), "wb") as f:
            f.write("".join(line + "\r\n" for line in door_sys(port="COM1:", speed="19200"))
                    .encode("cp437"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def call(self, hang_up):
        caller = Caller(hang_up)
        write_dial_file(self.root, caller.port)
        scratch = tempfile.mkdtemp(prefix="kestor-recipe-home-")
        try:
            log = dosbox.run_conf(recipe_conf(self.root, caller.port), scratch, [caller],
                                  timeout=CALL_SECONDS)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        screen = dosbox.read_result(self.root, SCREEN_FILE)
        self.assertIsNotNone(screen, log)
        return caller, dosbox.screen_text(screen), log

    def test_the_readme_starts_dosbox_as_the_test_does(self):
        self.assertIn(COMMAND, recipe_blocks()[2:])

    def test_the_caller_gets_the_whole_denial_screen_and_enter_ends_the_door(self):
        caller, _, log = self.call(hang_up=False)
        self.assertIsNone(caller.error, log)
        before_key, whole = denial_stream("John Doe", "Too Many Complaints")
        self.assertEqual(caller.received, whole)
        self.assertTrue(os.path.exists(os.path.join(self.node, "KESTOR.USR")))
        # The door went on only at the caller's Enter.
        self.assertEqual(caller.received[:caller.typed_after], before_key)

    def test_a_hang_up_before_the_door_starts_ends_it_with_the_carrier_message(self):
        caller, rows, log = self.call(hang_up=True)
        self.assertIsNone(caller.error, log)
        self.assertEqual(caller.received, b"")
        self.assertTrue(any(LOSS_OF_CARRIER in row for row in rows), "\n".join(rows))


if __name__ == "__main__":
    unittest.main()
