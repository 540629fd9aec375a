"""The idle door still answers at once, on both programs.

While the denial screen waits, KESTOR.COM halts the processor between its
polls (no multitasker under DOSBox) and the Linux program sleeps until input
or the next second. A key must still end the wait at once: the caller's key
after the door has idled for a while brings the screen clear that follows
the wait within a fraction of a second, on DOS with the halt and with
KESTOR_IDLE=spin alike; a local key does the same. A chat in which nobody
types idles the same way, and the caller's key shows in its pane as soon.
"""
import re
import time
import unittest

import dosbox
from caller import ScriptedCaller, Step, connect_with_retry, free_port, socket_pair
from hostrun import HostDoor
from node import Node, door_sys, host_keys

LOCK_LIST = ["john doe=too many complaints"]
CLEAR = b"\x1b[2J"
CHAT_TITLE = b" Chat Mode "
# The caller's first key in the chat: the cursor goes to its pane, the key
# is written there.
CHAT_ECHO = re.compile(rb"\x1b\[12;1Hx")
# How long the door idles before the key, and how soon the wait must end.
IDLE_SECONDS = 2.0
AT_ONCE_SECONDS = 0.3
CALL_SECONDS = 90


class TimedCaller(ScriptedCaller):
    """Waits for the denial screen, lets the door idle, types a key and
    notes how long the door took to clear the screen after it."""

    def __init__(self, connect):
        super().__init__(connect, [
            Step("denied", b"< ENTER >", b"x", self.idle_then_type),
            Step("cleared", CLEAR, action=self.cleared),
        ], seconds=CALL_SECONDS)
        self.typed = self.answered = None

    def idle_then_type(self, _):
        time.sleep(IDLE_SECONDS)
        self.typed = time.monotonic()

    def cleared(self, _):
        self.answered = time.monotonic()

    def latency(self):
        return self.answered - self.typed


class ChatCaller(ScriptedCaller):
    """At the denial screen the sysop opens the chat (open_chat); once the
    chat is drawn the caller lets it idle, types a key and notes how long
    the door took to show it; then the sysop ends the chat (end_chat) and
    the caller's Enter ends the door."""

    def __init__(self, connect, open_chat=None, end_chat=None):
        super().__init__(connect, [
            Step("denied", b"< ENTER >", action=open_chat),
            Step("chat", CHAT_TITLE, b"x", self.idle_then_type),
            Step("shown", CHAT_ECHO, action=self.shown(end_chat)),
            Step("back", b"< ENTER >", b"\r"),
        ], seconds=CALL_SECONDS)
        self.typed = self.answered = None

    def idle_then_type(self, _):
        time.sleep(IDLE_SECONDS)
        self.typed = time.monotonic()

    def shown(self, end_chat):
        def note(caller):
            self.answered = time.monotonic()
            if end_chat is not None:
                end_chat(caller)
        return note

    def latency(self):
        return self.answered - self.typed


def denial_node(speed):
    node = Node()
    node.write("KESTOR.CFG", ["GAP", "C:\\", "", "", "0"])
    node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:" if speed else "COM0:",
                                    speed=speed))
    node.write("KESTOR.LST", LOCK_LIST, ctrl_z=True)
    return node


class IdleDoorAnswersAtOnce(unittest.TestCase):
    def node(self, speed="19200"):
        node = denial_node(speed)
        self.addCleanup(node.close)
        return node

    def caller_on_dos(self, env, caller_class=TimedCaller, feed=None):
        """KESTOR.COM under DOSBox with a caller of caller_class on COM1's
        null modem and the sysop's keys from FEED.COM's script feed;
        returns (exit code, the caller)."""
        node = self.node()
        port = free_port()
        caller = caller_class(lambda: connect_with_retry(port))
        batch = ["@echo off", "cls"] + ["set %s=%s" % kv for kv in env.items()]
        # The BBS's modem line settles, so the door's first bytes find the
        # connection made.
        batch += ["DTR 1"]
        tools = [dosbox.DOOR, "DTR.COM"]
        if feed is not None:
            node.write("KFEED.TXT", data=feed.encode("cp437"))
            batch.append("FEED KFEED.TXT")
            tools.append("FEED.COM")
        batch += ["KESTOR.COM KESTOR.CFG"]
        batch += dosbox.errorlevel_chain(0, 255, dosbox.EXIT_FILE, "saved")
        batch += [":saved", "exit"]
        serial = "[serial]\nserial1=nullmodem port:%d usedtr:1 txdelay:0\n" % port
        dosbox.run_session(node.path, "\r\n".join(batch) + "\r\n", tools,
                           extra_conf=serial, callers=[caller], timeout=CALL_SECONDS + 30)
        if caller.error:
            raise caller.error
        return int(dosbox.read_result(node.path, dosbox.EXIT_FILE).strip()), caller

    def caller_on_linux(self, chat=False):
        """The Linux program with the caller on an inherited socket: the
        timed one, or with chat the chat's, for whom the sysop types F10
        and Escape at the door's keyboard. Returns (exit code, the caller)."""
        node = self.node()
        door_end, caller_end = socket_pair()
        door = HostDoor(node.path, ["KESTOR.CFG"],
                        env={"KESTOR_DRIVES": "C=" + node.path,
                             "KESTOR_COM1": "fd:%d" % door_end.fileno()},
                        pass_fds=(door_end.fileno(),))
        door_end.close()
        if chat:
            caller = ChatCaller(lambda: caller_end,
                                open_chat=lambda _: door.keys(host_keys("!44")),
                                end_chat=lambda _: door.keys(host_keys("^")))
        else:
            caller = TimedCaller(lambda: caller_end)
        caller.start()
        try:
            code, _ = door.finish(timeout=CALL_SECONDS, keep_input=True)
        finally:
            caller.join(CALL_SECONDS)
        if caller.error:
            raise caller.error
        return code, caller

    def test_a_callers_key_ends_the_idle_wait_at_once(self):
        runs = [
            ("linux", self.caller_on_linux),
            ("dos halting", lambda: self.caller_on_dos({})),
            ("dos spinning", lambda: self.caller_on_dos({"KESTOR_IDLE": "spin"})),
        ]
        for name, run in runs:
            with self.subTest(name):
                code, caller = run()
                self.assertEqual(code, 0)
                self.assertLess(caller.latency(), AT_ONCE_SECONDS)

    def test_a_callers_key_ends_a_quiet_chats_idle_at_once(self):
        """On DOS FEED.COM types F10 at the denial screen and Escape five
        seconds later, long after the caller's key came back."""
        feed = "!44@5B^"
        runs = [
            ("linux", lambda: self.caller_on_linux(chat=True)),
            ("dos halting", lambda: self.caller_on_dos({}, ChatCaller, feed)),
        ]
        for name, run in runs:
            with self.subTest(name):
                code, caller = run()
                self.assertEqual(code, 0)
                self.assertLess(caller.latency(), AT_ONCE_SECONDS)

    def test_a_local_key_ends_the_idle_wait_on_linux_at_once(self):
        node = self.node(speed="0")
        door = HostDoor(node.path, ["KESTOR.CFG"], env={"KESTOR_DRIVES": "C=" + node.path})
        deadline = time.monotonic() + CALL_SECONDS
        while not node.exists("KESTOR.USR") and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(IDLE_SECONDS)
        typed = time.monotonic()
        door.keys(b"\r")
        door.process.wait(timeout=CALL_SECONDS)
        ended = time.monotonic()
        code, _ = door.finish()
        self.assertEqual(code, 0)
        self.assertLess(ended - typed, AT_ONCE_SECONDS)

    def test_a_local_key_ends_the_halting_wait_on_dos(self):
        """SNAP.COM types Enter once the door has found the keyboard empty;
        the door halts after that look, and the next interrupt brings it
        back to see the key."""
        node = self.node(speed="0")
        code, screen, snap = dosbox.run_dos(node.path, "KESTOR.CFG", snap_keys="~")
        self.assertEqual(code, 0)
        self.assertIsNotNone(snap)
        self.assertIn("< ENTER >", "".join(dosbox.screen_text(snap.screen)))
        self.assertTrue(node.exists("KESTOR.USR"))
        self.assertNotIn("< ENTER >", "".join(dosbox.screen_text(screen)))


if __name__ == "__main__":
    unittest.main()
