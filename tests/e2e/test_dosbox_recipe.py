"""The README's recipe for KESTOR.COM under DOSBox on a Linux board, word for
word: its configuration lines and autoexec, taken from the README, on a
C: tree with the example node in C:\\BBS\\NODE1, DOSBox started as the recipe
says, and the test as the board: for each call it writes the drop file and
the dial file with a new port of its own, listens there and takes the call
that DOSBox's modem makes. Nothing is added to the recipe; the local screen
is kept by the node's batch file, the sample DOOR.BAT with VIDSAVE right
after the door (before the recipe's settle step).

Each of several callers in a row receives the whole session from its first
byte to its last, and its Enter ends the door; a board that writes the drop
file into a directory of its own is served the same; a caller who hangs up
before the door starts leaves the carrier message on the local screen.

With the recipe's hardware flow control (AT&K3 in the dial command) a
caller's 8 KB paste into the chat, and 8 KB typed while the sysop's shell
runs, come back in the caller's pane whole, every line of them in order:
the door holds the modem with RTS while its receive buffer is nearly full.
The sysop's keys are queued before the door (KEYQ) and the shell is
SHELLT.COM; the caller hangs up once his last word came back, and DOSBox
is ended then.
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
from caller import ScriptedCaller, Step
from node import door_sys
from test_chat_shell import NOTICE, SHELLT, lines_shown, pane_line_ended, paste
from test_serial import LOSS_OF_CARRIER, denial_stream

README = os.path.join(dosbox.REPO, "README.md")
EXAMPLE_NODE = os.path.join(dosbox.REPO, "examples", "node")
SECTION = "## KESTOR.COM under DOSBox on a Linux board"
# The recipe's placeholders: the directory DOS sees as C: and the node's port.
RECIPE_ROOT = "/srv/dosbbs"
RECIPE_PORT = "5001"
COMMAND = "SDL_VIDEODRIVER=dummy dosbox -conf node1.conf -exit -noconsole"
NODE = ("BBS", "NODE1")
# The board's own drop directory in the README, as Linux and as DOS see it.
DROP = ("DROP", "NODE1")
DROP_DOS = "C:\\DROP\\NODE1"
SCREEN_FILE = "KSCREEN.BIN"
SAVE_SCREEN = "C:\\VIDSAVE C:\\" + SCREEN_FILE
# A slow call: the modem then holds the door's last bytes longest, so a
# recipe without its settle step loses them on every run, not on some.
CALL_SPEED = "2400"
CALLS_IN_A_ROW = 3
CALL_SECONDS = 60
# A flood: far more than the door's receive buffer (1 KB) and the modem's
# own, at a speed at which the echo of it takes seconds. The caller hangs
# up after FLOOD_SECONDS at the latest.
FLOOD_BYTES = 8192
FLOOD_SPEED = "19200"
FLOOD_SECONDS = 90


def recipe_blocks():
    """The indented blocks of the README's DOSBox section, in order, each
    without its indent."""
    with open(README) as f:
        text = f.read()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    blocks = re.findall(r"((?:^ {4,}.*\n|^\n)+)", text[start:end], re.M)
    return [re.sub(r"^ {4,}", "", b, flags=re.M).strip("\n") for b in blocks if b.strip()]


def dial_commands():
    """The README's commands that write the dial file: once for a node with
    a port of its own, and for each call on a board that picks a port per
    call (the port in $PORT)."""
    lines = [b for b in recipe_blocks() if b.startswith("printf ") and "DIAL.TXT" in b]
    assert len(lines) == 2, lines
    return lines


def write_dial_file(root, port, per_call=True):
    """Runs one of the README's dial-file commands for the call on port."""
    once, each_call = dial_commands()
    if per_call:
        command, env = each_call.replace(RECIPE_ROOT, root), dict(os.environ, PORT=str(port))
    else:
        command, env = once.replace(RECIPE_ROOT, root).replace(":" + RECIPE_PORT, ":%d" % port), None
    subprocess.run(["sh", "-c", command], check=True, env=env)


def recipe_conf(root):
    """DOSBox's headless defaults of the tests, then the recipe's lines as
    they stand, with the directory DOS sees as C: filled in."""
    fragment = recipe_blocks()[1]
    assert "[serial]" in fragment and "[autoexec]" in fragment, fragment
    out = []
    for name, values in dosbox.DEFAULT_CONF.items():
        if name == "serial":
            continue
        out.append("[%s]" % name)
        out += ["%s=%s" % kv for kv in values.items()]
        out.append("")
    return "\n".join(out + [fragment.replace(RECIPE_ROOT, root)]) + "\n"


def batch_saving_the_screen(batch, before_door=()):
    """The sample batch file with VIDSAVE right after the door's line, so that
    the local screen is kept as the door left it, and the lines before_door
    (the sysop's keys, a shell) just before it."""
    lines = batch.split("\r\n")
    door = [i for i, line in enumerate(lines) if line.upper().startswith(dosbox.DOOR)]
    assert len(door) == 1, batch
    lines.insert(door[0] + 1, SAVE_SCREEN)
    lines[door[0]:door[0]] = list(before_door)
    return "\r\n".join(lines)


def ended_with(caller):
    """For run_conf's started: ends DOSBox once the caller has hung up. A
    door in the chat notices a hang-up only at the inactivity watchdog,
    three minutes later; what the caller received is what counts."""
    def started(proc):
        def end():
            caller.join()
            proc.kill()
        threading.Thread(target=end, daemon=True).start()
    return started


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
        for name in ("KESTOR.CFG", "KESTOR.LST"):
            shutil.copyfile(os.path.join(EXAMPLE_NODE, name), os.path.join(self.node, name))
        with open(os.path.join(EXAMPLE_NODE, "DOOR.BAT"), newline="") as f:
            batch = f.read()
        with open(os.path.join(self.node, "DOOR.BAT"), "w", newline="") as f:
            f.write(batch_saving_the_screen(batch))
        shutil.copyfile(os.path.join(dosbox.DOS_DIR, dosbox.DOOR),
                        os.path.join(self.node, dosbox.DOOR))
        shutil.copyfile(os.path.join(dosbox.DOS_DIR, "VIDSAVE.COM"),
                        os.path.join(self.root, "VIDSAVE.COM"))
        self.drop_dir = self.node

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def use_board_drop_directory(self):
        """The board writes its drop files into a directory of its own, which
        line 2 of the node's KESTOR.CFG names through the mount."""
        self.drop_dir = os.path.join(self.root, *DROP)
        os.makedirs(self.drop_dir)
        config = os.path.join(self.node, "KESTOR.CFG")
        with open(config, newline="") as f:
            lines = f.read().split("\r\n")
        lines[1] = DROP_DOS
        with open(config, "w", newline="") as f:
            f.write("\r\n".join(lines))

    def call(self, hang_up, per_call_port=True):
        """One call as the board makes it: the drop file with the caller on
        COM1, the dial file, DOSBox until it ends. Returns the caller, the
        local screen's rows and DOSBox's output."""
        with open(os.path.join(self.drop_dir, "DOOR.SYS"), "wb") as f:
            f.write("".join(line + "\r\n" for line in door_sys(port="COM1:", speed=CALL_SPEED))
                    .encode("cp437"))
        dosbox.remove_any_case(self.root, SCREEN_FILE)
        dosbox.remove_any_case(self.node, "KESTOR.USR")
        caller = Caller(hang_up)
        write_dial_file(self.root, caller.port, per_call_port)
        scratch = tempfile.mkdtemp(prefix="kestor-recipe-home-")
        try:
            log = dosbox.run_conf(recipe_conf(self.root), scratch, [caller],
                                  timeout=CALL_SECONDS)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        screen = dosbox.read_result(self.root, SCREEN_FILE)
        self.assertIsNotNone(screen, log)
        return caller, dosbox.screen_text(screen), log

    def flood_call(self, keys, steps, shell=False):
        """One call at FLOOD_SPEED with the sysop's keys (KEYQ syntax) queued
        before the door and, with shell, SHELLT.COM as COMSPEC; the caller
        takes the call and follows steps. Returns the caller and DOSBox's
        output."""
        with open(os.path.join(EXAMPLE_NODE, "DOOR.BAT"), newline="") as f:
            batch = f.read()
        before = ["C:\\KEYQ " + dosbox.keyq_tail(keys)] + \
            (["set COMSPEC=" + SHELLT] if shell else [])
        with open(os.path.join(self.node, "DOOR.BAT"), "w", newline="") as f:
            f.write(batch_saving_the_screen(batch, before))
        for tool in ("KEYQ.COM", "SHELLT.COM"):
            shutil.copyfile(os.path.join(dosbox.DOS_DIR, tool), os.path.join(self.root, tool))
        with open(os.path.join(self.node, "DOOR.SYS"), "wb") as f:
            f.write("".join(line + "\r\n" for line in door_sys(port="COM1:", speed=FLOOD_SPEED))
                    .encode("cp437"))
        listener = socket.create_server(("127.0.0.1", 0))
        listener.settimeout(FLOOD_SECONDS)
        self.addCleanup(listener.close)
        write_dial_file(self.root, listener.getsockname()[1])
        caller = ScriptedCaller(lambda: listener.accept()[0], steps, seconds=FLOOD_SECONDS)
        scratch = tempfile.mkdtemp(prefix="kestor-recipe-home-")
        try:
            log = dosbox.run_conf(recipe_conf(self.root), scratch, [caller],
                                  timeout=FLOOD_SECONDS + CALL_SECONDS,
                                  started=ended_with(caller))
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        return caller, log

    @staticmethod
    def hang_up(caller):
        caller.sock.shutdown(socket.SHUT_RDWR)

    def assert_flood_came_back(self, caller, log, lines, start, end):
        self.assertIsNone(caller.error, caller.received[-3000:])
        shown = lines_shown(caller.received[caller.marks[start]:caller.marks[end]])
        self.assertEqual(shown, list(range(1, lines + 1)), log)

    def assert_whole_denial_session(self, caller, log):
        self.assertIsNone(caller.error, log)
        before_key, whole = denial_stream("John Doe", "Too Many Complaints")
        self.assertEqual(caller.received, whole)
        # The door went on only at the caller's Enter.
        self.assertEqual(caller.received[:caller.typed_after], before_key)
        self.assertTrue(os.path.exists(os.path.join(self.node, "KESTOR.USR")))

    def test_the_readme_starts_dosbox_as_the_test_does(self):
        self.assertIn(COMMAND, recipe_blocks()[2:])

    def test_the_readme_names_the_board_drop_directory_as_the_test_does(self):
        with open(README) as f:
            text = f.read()
        self.assertIn("`%s/%s/DOOR.SYS`" % (RECIPE_ROOT, "/".join(DROP)), text)
        self.assertIn("line 2 is `%s`" % DROP_DOS, text)

    def test_callers_in_a_row_get_the_whole_session_and_enter_ends_the_door(self):
        for number in range(CALLS_IN_A_ROW):
            with self.subTest(call=number + 1):
                caller, _, log = self.call(hang_up=False)
                self.assert_whole_denial_session(caller, log)

    def test_a_node_with_a_port_of_its_own_and_the_board_drop_directory(self):
        self.use_board_drop_directory()
        caller, _, log = self.call(hang_up=False, per_call_port=False)
        self.assert_whole_denial_session(caller, log)

    def test_an_8_kb_paste_into_the_chat_comes_back_whole(self):
        data, lines = paste(FLOOD_BYTES, b"PASTE-END")
        caller, log = self.flood_call("!44", [
            Step("chat", b" Chat Mode ", data),
            Step("pasted", pane_line_ended(b"PASTE-END"), action=self.hang_up),
        ])
        self.assert_flood_came_back(caller, log, lines, "chat", "pasted")

    def test_8_kb_typed_during_the_shell_come_back_whole_after_it(self):
        """The sysop drops to the shell from the chat; what the caller types
        while it runs is the chat's once it is over."""
        data, lines = paste(FLOOD_BYTES, b"SHELL-END")
        caller, log = self.flood_call("!44!20", [
            Step("told", NOTICE, data),
            Step("pasted", pane_line_ended(b"SHELL-END"), action=self.hang_up),
        ], shell=True)
        self.assert_flood_came_back(caller, log, lines, "told", "pasted")
        report = dosbox.read_result(self.root, "SHELLMEM.TXT")
        self.assertIsNotNone(report, "the shell ran")

    def test_a_hang_up_before_the_door_starts_ends_it_with_the_carrier_message(self):
        caller, rows, log = self.call(hang_up=True)
        self.assertIsNone(caller.error, log)
        self.assertEqual(caller.received, b"")
        self.assertTrue(any(LOSS_OF_CARRIER in row for row in rows), "\n".join(rows))


if __name__ == "__main__":
    unittest.main()
