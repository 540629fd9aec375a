"""The Linux program with real telnet callers: Debian's telnet client in a
tmux window calls the door's listen: line, sees the whole denial screen,
resizes its window (the client then sends its new size) without ending the
wait, and ends it with Enter."""
import shutil
import signal
import time
import unittest

from hostrun import NEGOTIATION, HostDoor, flood_negotiation, socket_door, wait_for_file
from node import listed_caller_node
from screen import DENIAL_ROWS, RULE
from caller import wait_listening
from test_serial import free_port
from tmux import Terminal


def denial_rows(screen_text):
    """The denial screen's rows as the caller's terminal shows them."""
    rows = [row.rstrip() for row in screen_text.split("\n")]
    start = rows.index(RULE)
    return rows[start:start + len(DENIAL_ROWS)]


@unittest.skipIf(shutil.which("telnet") is None, "no telnet client (inetutils-telnet)")
class TelnetCaller(unittest.TestCase):
    def test_a_telnet_client_gets_the_screen_and_ends_the_wait_with_enter(self):
        node = listed_caller_node(self, speed="38400")
        port = free_port()
        door = HostDoor(node.path, ["KESTOR.CFG"], env={
            "KESTOR_DRIVES": "C=" + node.path, "KESTOR_COM1": "listen:127.0.0.1:%d" % port})
        self.addCleanup(lambda: door.process.poll() is None and door.process.kill())
        wait_listening(port)
        # "-PORT": the client opens its own negotiation at once, as on port 23,
        # with options the door refuses among them.
        term = Terminal(node.path, ["--", "127.0.0.1", "-%d" % port], program="telnet")
        self.addCleanup(term.close)
        text = term.wait_for(lambda t: "< ENTER >" in t)
        self.assertEqual(denial_rows(text), DENIAL_ROWS)

        term.resize(100, 30)
        time.sleep(1.0)
        self.assertIsNone(door.process.poll(), "the resize ended the wait")
        term.resize(80, 25)
        time.sleep(0.5)
        self.assertIsNone(door.process.poll(), "the resize ended the wait")

        # The client's own "are you there?" (its escape key, then a command)
        # is answered where the caller can see it, and ends no wait.
        term.keys("C-]")
        term.wait_for(lambda t: "telnet>" in t)
        term.keys("send ayt", "Enter")
        term.wait_for(lambda t: "[Yes]" in t)
        self.assertIsNone(door.process.poll(), "the question ended the wait")

        term.keys("Enter")
        code, _ = door.finish(timeout=10)
        self.assertEqual(code, 0)
        self.assertTrue(node.exists("KESTOR.USR"))
        term.wait_for(lambda t: "Connection closed by foreign host" in t)


class NegotiationFlood(unittest.TestCase):
    """A caller who never reads and sends without end what the door answers
    (DO ECHO, DONT ECHO) or only takes note of (XON, XOFF): the door answers
    only while its output is within its bound and keeps only the last flow
    control bytes, so its memory stays where it was, however much he sends."""

    def test_the_doors_memory_stays_put_whatever_the_caller_sends(self):
        cases = [
            # (what, bytes, how many at most, at least, growth allowed in KB):
            # at least twice the growth allowed, so that a door that kept
            # what it was sent would fail, however slow the machine is.
            ("negotiation", NEGOTIATION, FLOOD_BYTES, 8 << 20, 4096),
            ("XON and XOFF", b"\x11\x13", 4 << 20, 2 << 20, 1024),
        ]
        for what, pattern, total, least, growth in cases:
            with self.subTest(flood=what):
                node = listed_caller_node(self, speed="38400")
                door, caller = socket_door(self, node)
                wait_for_file(node, "KESTOR.USR", "the door never reached its wait")
                before = resident_kb(door.process.pid)
                most = [before]
                sent = flood_negotiation(caller, total, 30,
                                         lambda: most.append(resident_kb(door.process.pid)),
                                         pattern)
                most = max(most)
                self.assertGreaterEqual(sent, least, "the door stopped reading")
                self.assertLess(most - before, growth, "the door grew by %d KB" % (most - before))
                self.assertIsNone(door.process.poll())
                door.process.send_signal(signal.SIGTERM)
                code, _ = door.finish(timeout=10)
                self.assertEqual(code, 0)


# What the flooding caller sends: many times what the door may hold for him.
FLOOD_BYTES = 64 << 20


def resident_kb(pid):
    """The process's resident memory in KB (VmRSS)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


if __name__ == "__main__":
    unittest.main()
