"""The sysop's chat (F10) and DOS shell (Alt+D) end to end, with the caller
on a socket and a terminal emulator (Debian's pyte) rendering what the
caller receives.

The caller's screen after a chat or a shell must be the one before it: rows
1-23 in the same characters and colours, the last two cells of row 23
blank. The screens are rendered afterwards from the bytes received up to
each point of the call, so the timing of the reads plays no part.

KESTOR.COM runs the chat and the shell both through the UART and through a
FOSSIL driver (FOSSILT.COM), and its caller receives the same bytes both
ways.
"""
import os
import re
import socket
import stat
import time
import unittest

import dosbox
from bbs_terminal import TERMINALS, render, render_vt100, text_of
from caller import (ScriptedCaller, Step, connect_with_retry, free_port, repaint_end,
                    socket_pair)
from hostrun import HostDoor
from node import Node, door_sys, host_keys
from test_serial import LOSS_OF_CARRIER, screen_lines
from tmux import Terminal

LOCK_LIST = ["john doe=too many complaints"]
NOTICE = b"Your sysop has dropped to DOS....."
YELLOW = b"\x1b[0;1;33;40m"
GREY = b"\x1b[0;37;40m"
CALL_SECONDS = 90
# SHELLT.COM, the DOS door's stand-in shell: it reports the free memory to
# this file, leaves the door on another drive and directory, and waits two
# seconds before it exits.
SHELLT = "C:\\SHELLT.COM"
SHELL_REPORT = "SHELLMEM.TXT"
MIN_FREE_BYTES = 580 * 1024

SYSOP_LINES = ["sysop line %d" % i for i in range(1, 11)]
SYSOP_WORDS = ("the sysop types on and on until the row is full and the last word "
               "moves whole to the next row SYSOP-END")
CALLER_LINES = ["caller line %d" % i for i in range(1, 11)]
CALLER_WORDS = ("and the caller answers with a row of words long enough to wrap "
                "at the edge of its pane CALLER-END")


def key_lines(lines):
    """Lines typed at the keyboard, each ended with Enter (KEYQ syntax)."""
    return "".join(line + "~" for line in lines)


SYSOP_TYPES = "!44" + key_lines(SYSOP_LINES) + SYSOP_WORDS  # F10, then the text
CALLER_TYPES = ("".join(line + "\r" for line in CALLER_LINES) + CALLER_WORDS).encode()

# What a telnet client shows before the door's first byte.
TELNET_LINES = (b"Trying 127.0.0.1...\r\nConnected to 127.0.0.1.\r\n"
                b"Escape character is '^]'.\r\n")
DIVIDER = "\u2550" * 32 + "[ Chat Mode ]" + "\u2550" * 35
# The sysop's ten Tabs and a line; none of the Tabs is written.
SYSOP_TABS = "!44" + "#09" * 10 + "the sysop says hello SYSOP-END"
# The caller's words, enough to wrap; caller_keys types them with typos
# taken back by DEL, and with arrow keys, a clear, a cursor move home with
# the sysop's colour, a Tab, a bell and a line feed, none of which may show.
CALLER_SAYS = ("hello there, this answer is long enough to wrap at the edge of the "
               "pane and no letter of it is lost CALLER-END")
CALLER_NOISE = (b"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1b[2J\x1b[1;1H\x1b[1;37m\t\x07\n")


def caller_keys(words):
    """The caller's bytes for the words: after each word a wrong letter
    and DEL, and the noise amid the words."""
    typed = b""
    for i, word in enumerate(words.split(" ")):
        typed += (b" " if i else b"") + word.encode() + b"q\x7f"
        if i % 4 == 1:
            typed += CALLER_NOISE
    return typed


PASTED_LINE = b"pasted line %03d of the caller's long paste into the door\r"
PASTED_LINE_SEEN = re.compile(rb"pasted line (\d{3}) of the caller's long paste into the door")


def paste(size, end):
    """Numbered printable lines ended by CR, size bytes in all, the last
    line cut short and ended by the word end; and how many lines are whole."""
    text = b""
    number = 1
    while len(text) < size:
        text += PASTED_LINE % number
        number += 1
    tail = b" " + end + b"\r"
    text = text[:size - len(tail)] + tail
    return text, (size - len(tail)) // len(PASTED_LINE % 1)


def pane_line_ended(end):
    """The word end in the caller's pane and the line end after it (the
    cursor put to column 1 of a pane row): the chat has taken the paste's
    last CR, so the sysop's Escape cannot overtake it, leaving the CR for
    the denial screen and the caller's own Enter unread."""
    return re.compile(re.escape(end) + rb"[\s\S]*?\x1b\[\d+;1H")


def lines_shown(received):
    """The numbers of the whole pasted lines that the caller's pane shows
    in turn; a line that a scroll of the pane shows again is not new."""
    shown = []
    for match in PASTED_LINE_SEEN.finditer(received):
        number = int(match.group(1))
        if number > (shown[-1] if shown else 0):
            shown.append(number)
    return shown


def seen(rows):
    """Rows of cells as the eye sees them: a blank shows its background alone."""
    return [[(" ", None, c[2], None) if c[0] == " " else c for c in row] for row in rows]


class ChatAndShell(unittest.TestCase):
    def node(self, speed="19200", port="COM1:", subdir=""):
        """A node whose door runs in C:\\ or in the directory subdir."""
        node = Node()
        self.addCleanup(node.close)
        prefix = subdir + "\\" if subdir else ""
        node.write(prefix + "KESTOR.CFG", ["GAP", "C:\\" + subdir, "", "", "0"])
        node.write(prefix + "DOOR.SYS", door_sys(name="John Doe", port=port, speed=speed))
        node.write(prefix + "KESTOR.LST", LOCK_LIST, ctrl_z=True)
        return node

    # KESTOR.COM's ways to its caller, who is on a null modem: COM1's UART,
    # named by the drop file; or a FOSSIL driver, FOSSILT.COM (tests/dosbox),
    # serving the driver's port 0 from COM2's UART while the drop file names
    # COM1, which has no UART, so that the caller is reached only through
    # INT 14h.
    DOS_LINES = {"the UART": 1, "a FOSSIL driver": 2}  # the null modem's COM port

    def run_dos(self, node, steps, feed=None, keys="", env=None, subdir="", through="the UART",
                program=dosbox.DOOR):
        """KESTOR.COM (or another program of the dos build) under DOSBox in
        C:\\subdir with the caller on a null modem, reached through the
        way of DOS_LINES; feed: a FEED.COM key script, keys: KEYQ keys. The
        batch file notes where its commands run after the door (AFTER.TXT).
        Returns (exit code, the caller)."""
        port = free_port()
        com = self.DOS_LINES[through]
        caller = ScriptedCaller(lambda: connect_with_retry(port), steps, seconds=CALL_SECONDS)
        batch = ["@echo off", "cls"] + ["set %s=%s" % kv for kv in (env or {}).items()]
        if subdir:
            batch.append("cd \\" + subdir)
        # The BBS's modem line settles, so the door's first bytes find the
        # connection made.
        batch.append("C:\\DTR %d" % com)
        tools = [program, "DTR.COM"]
        if com != 1:
            batch.append("C:\\FOSSILT")
            tools.append("FOSSILT.COM")
        if feed is not None:
            dosbox.feed_keys(node, feed, batch, tools)
        if keys:
            batch.append("C:\\KEYQ " + dosbox.keyq_tail(keys))
            tools.append("KEYQ.COM")
        if (env or {}).get("COMSPEC") == SHELLT:
            tools.append("SHELLT.COM")
        batch.append("C:\\%s KESTOR.CFG" % program)
        batch += dosbox.errorlevel_chain(0, 255, "C:\\KEXIT.TXT", "saved")
        batch += [":saved", "echo after>AFTER.TXT", "exit"]
        serial = ("[serial]\nserial1=disabled\n" if com != 1 else "[serial]\n") + \
            "serial%d=nullmodem port:%d usedtr:1 txdelay:0\n" % (com, port)
        log = dosbox.run_session(node.path, "\r\n".join(batch) + "\r\n", tools,
                                 extra_conf=serial, callers=[caller], timeout=CALL_SECONDS + 30)
        if caller.error:
            raise caller.error
        return dosbox.read_exit_code(node.path, log), caller

    def run_host(self, node, steps, env=None, options=""):
        """The Linux program headless with the caller on an inherited socket
        (KESTOR_COM1=fd:N, then options); the steps' actions may type at the
        door's keyboard through self.door. Returns (exit code, the caller)."""
        door_end, caller_end = socket_pair()
        run_env = {"KESTOR_DRIVES": "C=" + node.path,
                   "KESTOR_COM1": ("fd:%d %s" % (door_end.fileno(), options)).strip()}
        run_env.update(env or {})
        self.door = HostDoor(node.path, ["KESTOR.CFG"], env=run_env,
                             pass_fds=(door_end.fileno(),))
        door_end.close()
        caller = ScriptedCaller(lambda: caller_end, steps, seconds=CALL_SECONDS)
        caller.start()
        try:
            code, self.screen = self.door.finish(timeout=CALL_SECONDS, keep_input=True)
        finally:
            caller.join(CALL_SECONDS)
        if caller.error:
            raise caller.error
        return code, caller

    def type_keys(self, keys):
        """An action that types keys (KEYQ syntax) at the Linux door's keyboard."""
        return lambda caller: self.door.keys(host_keys(keys))

    def assert_screen_back(self, received, before, after, render=None):
        """Rows 1-23 of the caller's screen at mark after are those at mark
        before, the last two cells of row 23 blank: on the terminal render
        draws, or on each of TERMINALS (a wider window, one without wrap)."""
        terminals = {"the terminal": render} if render else TERMINALS
        for name, draw in terminals.items():
            with self.subTest(terminal=name):
                old = seen(draw(received[:before]))
                new = seen(draw(received[:after]))
                shown = "\n".join(text_of(new))
                for row in range(22):
                    self.assertEqual(new[row], old[row], "row %d:\n%s" % (row + 1, shown))
                self.assertEqual(new[22][:78], old[22][:78], shown)
                self.assertEqual([cell[0] for cell in new[22][78:80]], [" ", " "])

    # ---- The chat -------------------------------------------------------------

    def chat_steps(self, sysop_ends):
        """The caller's side of a chat: the sysop opens it at the denial
        screen and types (sysop_opens), the caller answers once it sees the
        sysop's last word, the sysop ends the chat (sysop_ends) once the
        caller's words came back, and the caller presses Enter at the
        denial screen that is back."""
        return [
            Step("denied", b"< ENTER >", action=self.sysop_opens),
            Step("sysop typed", b"SYSOP-END", CALLER_TYPES),
            Step("caller typed", b"CALLER-END", action=sysop_ends),
            Step("repainted", repaint_end(), b"\r"),
        ]

    def assert_chat(self, code, caller, node):
        self.assertEqual(code, 0)
        self.assertTrue(node.exists("KESTOR.USR"))
        for name, draw in TERMINALS.items():
            with self.subTest(terminal=name):
                during = text_of(draw(caller.received[:caller.marks["caller typed"]]))
                self.assertEqual(during[10][32:45], "[ Chat Mode ]")
                self.assertEqual(during[10][:3], "\u2550" * 3)
                self.assertEqual(during[0:4], SYSOP_LINES[6:10], "the sysop's pane scrolled")
                self.assert_wrapped(during[4:6], SYSOP_WORDS)
                self.assertEqual(during[11:15], CALLER_LINES[6:10], "the caller's pane scrolled")
                self.assert_wrapped(during[15:17], CALLER_WORDS)
        self.assert_screen_back(caller.received, caller.marks["denied"],
                                caller.marks["repainted"])

    def assert_wrapped(self, rows, words):
        """Words typed past the end of a row: the row ends at a word's end
        and the rest continues on the next."""
        self.assertLessEqual(len(rows[0]), 79)
        self.assertEqual(rows[0] + " " + rows[1], words)

    # The Linux door on the UART and on a line its board's FOSSIL driver serves.
    LINE_OPTIONS = {"the UART": "", "a FOSSIL driver": "fossil"}

    def test_chat_on_linux(self):
        for through, options in self.LINE_OPTIONS.items():
            with self.subTest(through=through):
                node = self.node()
                self.sysop_opens = self.type_keys(SYSOP_TYPES)
                code, caller = self.run_host(node, self.chat_steps(self.type_keys("^")),
                                             options=options)
                self.assert_chat(code, caller, node)

    def each_dos_line(self, run):
        """run(through) for each of DOS_LINES, each in a subtest, giving the
        caller; then the caller received the same bytes through the FOSSIL
        driver as through the UART."""
        received = {}
        for through in self.DOS_LINES:
            with self.subTest(through=through):
                received[through] = run(through).received
        if len(received) == len(self.DOS_LINES):
            self.assertEqual(received["a FOSSIL driver"], received["the UART"])

    def test_chat_on_dos(self):
        """The sysop's keys come from FEED.COM as the door asks for them:
        F10 two seconds into the denial screen, the text, and the Escape
        five seconds later, when the caller's answer has long come back."""
        def run(through):
            node = self.node()
            self.sysop_opens = None
            feed = "@24" + SYSOP_TYPES + "@5B^"
            code, caller = self.run_dos(node, self.chat_steps(None), feed=feed, through=through)
            self.assert_chat(code, caller, node)
            return caller

        self.each_dos_line(run)

    # ---- A hang-up in the chat ---------------------------------------------------

    def hang_up_steps(self):
        """The sysop opens the chat at the denial screen (sysop_opens) and
        types nothing; the caller hangs up once the chat is on his screen."""
        return [
            Step("denied", b"< ENTER >", action=self.sysop_opens),
            Step("chat", b" Chat Mode ",
                 action=lambda caller: caller.sock.shutdown(socket.SHUT_RDWR)),
        ]

    def test_a_hang_up_in_the_chat_ends_the_door_on_linux(self):
        """A quiet chat watches the carrier as a key wait does: the closed
        connection ends the door with the carrier message, long before the
        call's time-out, not the sysop's Escape."""
        for through, options in self.LINE_OPTIONS.items():
            with self.subTest(through=through):
                node = self.node()
                self.sysop_opens = self.type_keys("!44")
                code, caller = self.run_host(node, self.hang_up_steps(), options=options)
                self.assertEqual(code, 0)
                self.assertIn(LOSS_OF_CARRIER, screen_lines(self.screen))
                self.assertTrue(node.exists("KESTOR.USR"))

    # ---- The chat on any terminal ----------------------------------------------

    def plain_chat_steps(self, sysop_ends):
        """The chat with the sysop's Tabs and the caller's noise: the sysop
        opens it at the denial screen (sysop_opens), the caller answers
        once it sees the sysop's line, the sysop ends it (sysop_ends) once
        the caller's words came back, and the caller presses Enter at the
        denial screen that is back."""
        return [
            Step("denied", b"< ENTER >", action=self.sysop_opens),
            Step("sysop typed", b"SYSOP-END", caller_keys(CALLER_SAYS)),
            Step("caller typed", b"CALLER-END", action=sysop_ends),
            Step("repainted", repaint_end(), b"\r"),
        ]

    def assert_plain_chat(self, code, caller, node):
        """On a VT100 terminal under the telnet client's lines as on a BBS
        terminal: the denial screen from the top, the chat over a clear
        screen with each side's text in its pane and colour, nothing of the
        caller's keys but the words, and the denial screen back after it."""
        self.assertEqual(code, 0)
        self.assertTrue(node.exists("KESTOR.USR"))
        received = TELNET_LINES + caller.received
        at = {name: len(TELNET_LINES) + mark for name, mark in caller.marks.items()}
        for name, draw in (("VT100", render_vt100), ("BBS", render)):
            with self.subTest(terminal=name):
                denied = text_of(draw(received[:at["denied"]]))
                self.assertEqual(denied[0], "-" * 51, "\n".join(denied))
                self.assertIn("You Have Been Denied Access To This Door.", denied[5])
                rows = draw(received[:at["caller typed"]])
                during = text_of(rows)
                self.assertEqual(during[0], "the sysop says hello SYSOP-END", "\n".join(during))
                self.assertEqual(during[10], DIVIDER)
                self.assert_wrapped(during[11:13], CALLER_SAYS)
                shown = {0, 10, 11, 12}
                for row in range(23):
                    if row not in shown:
                        self.assertEqual(during[row], "", "row %d:\n%s" % (row + 1,
                                                                         "\n".join(during)))
                self.assertEqual({cell[1:] for cell in rows[0][:30]}, {("white", "black", True)})
                self.assertEqual({cell[1:] for cell in rows[11] + rows[12][:len(during[12])]
                                  if cell[0] != " "}, {("cyan", "black", True)})
                self.assert_screen_back(received, at["denied"], at["repainted"], render=draw)

    def test_chat_with_a_plain_terminal_on_linux(self):
        node = self.node()
        self.sysop_opens = self.type_keys(SYSOP_TABS)
        code, caller = self.run_host(node, self.plain_chat_steps(self.type_keys("^")))
        self.assert_plain_chat(code, caller, node)

    def test_chat_with_a_plain_terminal_on_dos(self):
        def run(through):
            node = self.node()
            self.sysop_opens = None
            feed = "@24" + SYSOP_TABS + "@5B^"
            code, caller = self.run_dos(node, self.plain_chat_steps(None), feed=feed,
                                        through=through)
            self.assert_plain_chat(code, caller, node)
            return caller

        self.each_dos_line(run)

    def paste_steps(self, data, end, during_shell=False):
        """The caller pastes data into the chat that the sysop opened at the
        denial screen (during_shell: while the sysop's shell, opened from the
        chat, runs); the sysop ends the chat once its last word came back."""
        steps = [Step("denied", b"< ENTER >", action=self.type_keys("!44!20" if during_shell
                                                                    else "!44"))]
        if during_shell:
            steps += [Step("told", NOTICE, data), Step("sent", None, action=self.let_the_shell_go)]
        else:
            steps.append(Step("chat", b" Chat Mode ", data))
        return steps + [Step("pasted", pane_line_ended(end), action=self.type_keys("^")),
                        Step("repainted", repaint_end(), b"\r")]

    def test_a_paste_into_the_chat_arrives_whole_on_linux(self):
        """4320 bytes at once, far more than the receive ring holds: every
        byte comes back in the caller's pane, in order."""
        node = self.node()
        data, lines = paste(4320, b"PASTE-END")
        code, caller = self.run_host(node, self.paste_steps(data, b"PASTE-END"))
        self.assertEqual(code, 0)
        during = caller.received[caller.marks["chat"]:caller.marks["pasted"]]
        self.assertEqual(lines_shown(during), list(range(1, lines + 1)))
        # The pane after its scrolls holds its rows one under the other on
        # every terminal, none left empty between them.
        for name, draw in TERMINALS.items():
            with self.subTest(terminal=name):
                pane = text_of(draw(caller.received[:caller.marks["pasted"]]))[11:21]
                filled = [bool(row.strip()) for row in pane]
                self.assertGreaterEqual(filled.count(True), 4, "\n".join(pane))
                self.assertEqual(filled, sorted(filled, reverse=True), "\n".join(pane))

    # ---- The DOS shell --------------------------------------------------------

    def shell_script(self, node, name="shell.sh"):
        """A sysop's shell for the Linux door: it notes that it ran, waits
        until the test lets it go (or five seconds), and changes directory."""
        path = os.path.join(node.path, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    "echo ran > shell-ran\n"
                    "i=0\n"
                    "while [ ! -e shell-go ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n"
                    "cd /\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)
        return path

    def assert_shell_notice(self, caller):
        """The caller was told in yellow, and the repaint after it has no notice."""
        received = caller.received
        at = received.find(NOTICE)
        self.assertGreater(at, 0)
        self.assertTrue(received[:at].endswith(YELLOW + GREY + b"\r\n" + YELLOW),
                        received[at - 40:at])
        repaint = received.find(b"\x1b[2J", at)
        self.assertGreater(repaint, 0)
        self.assertNotIn(NOTICE, received[repaint:])

    def test_shell_on_linux_keeps_the_callers_bytes(self):
        for through, options in self.LINE_OPTIONS.items():
            with self.subTest(through=through):
                node = self.node()
                script = self.shell_script(node)

                def let_the_shell_go(_, node=node):
                    time.sleep(0.3)  # the byte is on its way in while the shell runs
                    open(os.path.join(node.path, "shell-go"), "w").close()

                steps = [
                    Step("denied", b"< ENTER >", action=self.type_keys("!20")),
                    Step("told", NOTICE, b"x"),
                    Step("typed", None, action=let_the_shell_go),
                    Step("repainted", repaint_end()),
                ]
                code, caller = self.run_host(node, steps, env={"COMSPEC": script},
                                             options=options)
                self.assertEqual(code, 0)
                self.assertTrue(node.exists("shell-ran"))
                self.assert_shell_notice(caller)
                self.assert_screen_back(caller.received, caller.marks["denied"],
                                        caller.marks["repainted"])
                # The door's wait ended on the byte typed during the shell:
                # nothing else was typed.
                self.assertTrue(node.exists("KESTOR.USR"))

    def test_what_the_caller_sends_during_the_shell_is_all_read_after_it_on_linux(self):
        """The sysop drops to the shell from the chat; the caller sends 3000
        bytes meanwhile, and after the shell the chat takes every one."""
        node = self.node()
        script = self.shell_script(node)

        def let_the_shell_go(_):
            time.sleep(0.5)  # the bytes wait while the shell runs
            open(os.path.join(node.path, "shell-go"), "w").close()

        self.let_the_shell_go = let_the_shell_go
        data, lines = paste(3000, b"SHELL-END")
        code, caller = self.run_host(node, self.paste_steps(data, b"SHELL-END", during_shell=True),
                                     env={"COMSPEC": script})
        self.assertEqual(code, 0)
        self.assertTrue(node.exists("shell-ran"))
        during = caller.received[caller.marks["told"]:caller.marks["pasted"]]
        self.assertEqual(lines_shown(during), list(range(1, lines + 1)))

    def test_the_shell_on_linux_holds_nothing_of_the_callers(self):
        """A program the sysop starts from the shell, and leaves running,
        holds no descriptor of the caller's: once the door has ended and the
        BBS has closed its end, the caller's connection ends."""
        node = self.node()
        script = os.path.join(node.path, "shell.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    "ls -l /proc/$$/fd > fds.txt 2>&1\n"
                    "sleep 600 </dev/null >/dev/null 2>&1 &\n"
                    "echo $! > sleeper.pid\n")
        os.chmod(script, 0o755)
        self.addCleanup(self.kill_sleeper, node)
        steps = [
            Step("denied", b"< ENTER >", action=self.type_keys("!20")),
            Step("repainted", repaint_end(), b"\r"),
        ]
        door_end, caller_end = socket_pair()
        self.addCleanup(caller_end.close)
        self.door = HostDoor(node.path, ["KESTOR.CFG"], pass_fds=(door_end.fileno(),), env={
            "KESTOR_DRIVES": "C=" + node.path, "KESTOR_COM1": "fd:%d" % door_end.fileno(),
            "COMSPEC": script})
        door_end.close()
        caller = ScriptedCaller(lambda: caller_end, steps, seconds=CALL_SECONDS)
        caller.start()
        code, _ = self.door.finish(timeout=CALL_SECONDS, keep_input=True)
        caller.join(10)
        self.assertEqual(code, 0)
        self.assertTrue(node.exists("sleeper.pid"), "the shell ran")
        with open(os.path.join(node.path, "fds.txt")) as f:
            self.assertNotIn("socket:", f.read())
        self.assertFalse(caller.is_alive(), "the caller's connection ended")
        self.assertIsNone(caller.error)

    def test_the_shell_on_linux_gets_only_its_three_descriptors(self):
        """A descriptor the board leaves open without close-on-exec (here a
        file of its own) reaches the door but not the sysop's shell, which
        finds only standard input, output and error."""
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name="John Doe"))
        node.write("KESTOR.LST", LOCK_LIST)
        script = os.path.join(node.path, "shell.py")
        with open(script, "w") as f:
            f.write("#!/usr/bin/python3\nimport os\nopen_fds = []\n"
                    "for fd in range(3, 1024):\n"
                    "    try:\n        os.fstat(fd)\n        open_fds.append(str(fd))\n"
                    "    except OSError:\n        pass\n"
                    "with open('fds.txt', 'w') as f:\n    f.write(' '.join(open_fds))\n")
        os.chmod(script, 0o755)
        leaked = os.open(os.path.join(node.path, "KESTOR.LST"), os.O_RDONLY)
        self.addCleanup(os.close, leaked)
        door = HostDoor(node.path, ["KESTOR.CFG"], pass_fds=(leaked,),
                        env={"KESTOR_DRIVES": "C=" + node.path, "COMSPEC": script})
        deadline = time.monotonic() + 30
        while not node.exists("KESTOR.USR"):
            self.assertLess(time.monotonic(), deadline, "the door never reached its wait")
            time.sleep(0.02)
        door.keys(host_keys("!20"))  # Alt+D
        while not node.exists("fds.txt"):
            self.assertLess(time.monotonic(), deadline, "the shell never ran")
            time.sleep(0.02)
        door.keys(b"\r")
        code, _ = door.finish(timeout=CALL_SECONDS)
        self.assertEqual(code, 0)
        with open(os.path.join(node.path, "fds.txt")) as f:
            self.assertEqual(f.read(), "", "descriptors above 2 reached the shell")

    @staticmethod
    def kill_sleeper(node):
        try:
            with open(os.path.join(node.path, "sleeper.pid")) as f:
                os.kill(int(f.read()), 9)
        except (OSError, ValueError):
            pass

    def test_shell_on_linux_without_a_shell_goes_on_at_once(self):
        for comspec in ("", "/nowhere/shell"):
            with self.subTest(comspec=comspec):
                node = self.node()
                steps = [
                    Step("denied", b"< ENTER >", action=self.type_keys("!20")),
                    Step("told", NOTICE),
                    Step("repainted", repaint_end(), b"\r"),
                ]
                code, caller = self.run_host(node, steps, env={"COMSPEC": comspec})
                self.assertEqual(code, 0)
                self.assert_shell_notice(caller)
                self.assert_screen_back(caller.received, caller.marks["denied"],
                                        caller.marks["repainted"])

    def test_shell_on_dos(self):
        """SHELLT.COM as the shell: the door comes back to its own drive and
        directory, the caller's byte typed while the shell ran ends the
        denial screen afterwards, and the shell had the memory it should."""
        def run(through):
            node = self.node(subdir="NODE")
            steps = [
                Step("denied", b"< ENTER >"),
                Step("told", NOTICE, b"x"),
                Step("repainted", repaint_end()),
            ]
            code, caller = self.run_dos(node, steps, keys="!20", env={"COMSPEC": SHELLT},
                                        subdir="NODE", through=through)
            self.assertEqual(code, 0)
            self.assertTrue(os.path.exists(os.path.join(node.path, "NODE", "KESTOR.USR")))
            self.assertTrue(os.path.exists(os.path.join(node.path, "NODE", "AFTER.TXT")),
                            "the batch file goes on in the door's directory")
            self.assert_shell_notice(caller)
            self.assert_screen_back(caller.received, caller.marks["denied"],
                                    caller.marks["repainted"])
            report = dosbox.read_result(node.path, SHELL_REPORT).decode()
            free = int(re.search(r"free=(\d+)", report).group(1))
            self.assertGreaterEqual(free, MIN_FREE_BYTES, report)
            return caller

        self.each_dos_line(run)

    def test_what_the_caller_sends_during_the_shell_is_all_read_after_it_on_dos(self):
        """RXBURST (tests/harness/rxburst.cpp) drops to SHELLT.COM at its
        first key wait; the caller sends 1000 bytes, far more than the
        UART's FIFO holds, once told, and after the shell every one is read,
        in order, through the FOSSIL driver as through the UART."""
        burst = bytes(0x20 + (i * 7) % 0x5F for i in range(999)) + b"\r"

        def run(through):
            node = self.node()
            steps = [Step("told", NOTICE, burst), Step("echoed", b"BYTES:" + burst)]
            code, caller = self.run_dos(node, steps, keys="!20", env={"COMSPEC": SHELLT},
                                        through=through, program="RXBURST.COM")
            self.assertEqual(code, 0)
            self.assertIn(b"COUNT=%d\x1b[" % len(burst), caller.received)
            return caller

        self.each_dos_line(run)

    def test_shell_on_dos_without_a_shell_goes_on_at_once(self):
        for comspec in ("", "C:\\NOWHERE.COM"):
            with self.subTest(comspec=comspec):
                node = self.node()
                steps = [
                    Step("denied", b"< ENTER >"),
                    Step("told", NOTICE),
                    Step("repainted", repaint_end(), b"\r"),
                ]
                code, caller = self.run_dos(node, steps, keys="!20", env={"COMSPEC": comspec})
                self.assertEqual(code, 0)
                self.assert_shell_notice(caller)
                self.assert_screen_back(caller.received, caller.marks["denied"],
                                        caller.marks["repainted"])

    def test_shell_on_linux_in_a_terminal(self):
        """The sysop's own shell takes the terminal and gives it back: the
        door's screen is the same before and after, the status line's
        figures aside; the sysop's Ctrl+C in it interrupts the shell's
        command and leaves the door."""
        node = self.node(speed="0", port="COM0:")
        term = Terminal(node.path, ["KESTOR.CFG"],
                        env={"KESTOR_DRIVES": "C=" + node.path, "COMSPEC": "/bin/sh",
                             "PS1": "sysop-shell> "})
        self.addCleanup(term.close)
        before = term.wait_for(lambda t: "< ENTER >" in t)
        term.keys("M-d")
        prompt = term.wait_for(lambda t: "sysop-shell>" in t)
        self.assertEqual(prompt.splitlines()[:2],
                         ["Type EXIT to return to the door.....", "sysop-shell>"])
        term.keys("echo the shell is here", "Enter")
        term.wait_for(lambda t: "\nthe shell is here" in t)
        # The sysop's Ctrl+C is the shell's: the door goes on under it.
        term.keys("sleep 30", "Enter")
        term.wait_for(lambda t: "sysop-shell> sleep 30" in t)
        term.keys("C-c")
        # The shell's next prompt first: a command typed ahead is echoed by
        # the terminal before it, and its output then follows the prompt.
        term.wait_for(lambda t: t.count("sysop-shell>") >= 3)
        term.keys("echo after the interrupt", "Enter")
        term.wait_for(lambda t: "\nafter the interrupt" in t)
        term.keys("exit", "Enter")
        after = term.wait_for(lambda t: "sysop-shell>" not in t and "< ENTER >" in t)
        figures = re.compile(r"\d+")
        self.assertEqual(figures.sub("#", after), figures.sub("#", before))
        self.assertEqual(after.splitlines()[:23], before.splitlines()[:23])
        term.keys("Enter")
        self.assertEqual(term.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
