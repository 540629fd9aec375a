"""The idle door still answers at once, on both programs.

While the denial screen waits, KESTOR.COM halts the processor between its
polls (no multitasker under DOSBox) and the Linux program sleeps until input
or the next second. A key must still end the wait at once: the caller's key
after the door has idled for a while brings the screen clear that follows
the wait within a fraction of a second, on DOS with the halt and with
KESTOR_IDLE=spin alike; a local key does the same.
"""
import time
import unittest

import dosbox
from caller import ScriptedCaller, Step, connect_with_retry, free_port, socket_pair
from hostrun import HostDoor
from node import Node, door_sys

LOCK_LIST = ["john doe=too many complaints"]
CLEAR = b"\x1b[2J"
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

    def caller_on_dos(self, env):
        """KESTOR.COM under DOSBox with the timed caller on COM1's null
        modem; returns (exit code, the caller)."""
        node = self.node()
        port = free_port()
        caller = TimedCaller(lambda: connect_with_retry(port))
        batch = ["@echo off", "cls"] + ["set %s=%s" % kv for kv in env.items()]
        # The BBS's modem line settles, so the door's first bytes find the
        # connection made.
        batch += ["DTR 1", "KESTOR.COM KESTOR.CFG"]
        batch += dosbox.errorlevel_chain(0, 255, dosbox.EXIT_FILE, "saved")
        batch += [":saved", "exit"]
        serial = "[serial]\nserial1=nullmodem port:%d usedtr:1 txdelay:0\n" % port
        dosbox.run_session(node.path, "\r\n".join(batch) + "\r\n", [dosbox.DOOR, "DTR.COM"],
                           extra_conf=serial, callers=[caller], timeout=CALL_SECONDS + 30)
        if caller.error:
            raise caller.error
        return int(dosbox.read_result(node.path, dosbox.EXIT_FILE).strip()), caller

    def caller_on_linux(self):
        node = self.node()
        door_end, caller_end = socket_pair()
        door = HostDoor(node.path, ["KESTOR.CFG"],
                        env={"KESTOR_DRIVES": "C=" + node.path,
                             "KESTOR_COM1": "fd:%d" % door_end.fileno()},
                        pass_fds=(door_end.fileno(),))
        door_end.close()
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
