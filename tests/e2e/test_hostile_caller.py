"""A hostile caller on the Linux program: one who streams input that is no
key (telnet commands, XON, a subnegotiation that never ends) and one who
types into the chat but never reads. Neither holds the door: SIGTERM and
the sysop's F9 end it within a second, through its shutdown. (What they
cost the machine is measured in `make bench`, bench/flood_cpu.py.)"""
import os
import signal
import time
import unittest

from hostrun import FLOODS, StreamingCaller, socket_door, wait_for_file
from node import host_keys, listed_caller_node
from screen import screen_row

# How long SIGTERM and F9 may take to end the door, and SIGTERM while the
# sysop's shell runs.
END_LIMIT = 1.0
SHELL_END_LIMIT = 1.5
# What the stream must have brought before the door is asked to end: far
# more than a look takes, so that the door is amid it.
STREAM_BYTES = 1 << 20
F9 = host_keys("!43")
F10 = host_keys("!44")
ENDS = {
    "SIGTERM": lambda door: door.process.send_signal(signal.SIGTERM),
    "F9": lambda door: door.keys(F9),
}


class HostileCaller(unittest.TestCase):
    def assert_ends_at_once(self, door, end):
        self.assertIsNone(door.process.poll(), "the door ended before it was asked to")
        asked = time.monotonic()
        ENDS[end](door)
        door.process.wait(timeout=30)
        took = time.monotonic() - asked
        code, screen = door.finish()
        self.assertLess(took, END_LIMIT, "%s took %.2f s" % (end, took))
        self.assertEqual(code, 0)
        self.assertEqual(screen_row(screen, 25).strip(), "", "the shutdown did not run")

    def test_a_stream_of_input_that_is_no_key_holds_nothing(self):
        """The caller streams at the denial screen's wait, reading what the
        door answers."""
        for what, head, unit in FLOODS:
            for end in ENDS:
                with self.subTest(stream=what, end=end):
                    node = listed_caller_node(self, reason="x")
                    door, caller = socket_door(self, node)
                    wait_for_file(node, "KESTOR.USR", "the door never reached its wait")
                    stream = StreamingCaller(caller, unit, head, read=True)
                    stream.start()
                    self.addCleanup(stream.stop)
                    stream.wait_sent(STREAM_BYTES)
                    self.assert_ends_at_once(door, end)
                    stream.stop()

    def test_a_stream_during_the_shell_holds_nothing(self):
        """The caller streams while the sysop's shell runs: the shell that
        ends is waited for at once (no zombie is left while the stream
        lasts), and a second shell, which stays, is ended with the door by
        SIGTERM within a second and a half."""
        node = listed_caller_node(self, reason="x")
        script = os.path.join(node.path, "shell.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\necho $$ > shell.pid\n"
                    "while [ ! -e go ]; do sleep 0.02; done\nrm -f go\n"
                    "[ -e stay ] && sleep 300\n")
        os.chmod(script, 0o755)
        door, caller = socket_door(self, node, env={"COMSPEC": script})
        wait_for_file(node, "KESTOR.USR", "the door never reached its wait")
        _, head, unit = FLOODS[0]
        stream = StreamingCaller(caller, unit, head, read=True)
        stream.start()
        self.addCleanup(stream.stop)
        stream.wait_sent(STREAM_BYTES)
        for stay in (False, True):
            self.remove(node, "shell.pid")
            if stay:
                open(os.path.join(node.path, "stay"), "w").close()
            door.keys(host_keys("!20"))  # Alt+D
            wait_for_file(node, "shell.pid", "the shell never ran")
            with open(os.path.join(node.path, "shell.pid")) as f:
                pid = int(f.read())
            self.addCleanup(self.kill_group, pid)
            open(os.path.join(node.path, "go"), "w").close()
            if not stay:
                deadline = time.monotonic() + 30
                while os.path.exists("/proc/%d" % pid):  # a zombie too
                    self.assertLess(time.monotonic(), deadline, "the shell was never waited for")
                    time.sleep(0.02)
        while node.exists("go"):
            time.sleep(0.02)
        asked = time.monotonic()
        door.process.send_signal(signal.SIGTERM)
        door.process.wait(timeout=30)
        took = time.monotonic() - asked
        code, _ = door.finish()
        self.assertLess(took, SHELL_END_LIMIT, "SIGTERM took %.2f s" % took)
        self.assertEqual(code, 0)
        self.assertFalse(self.running(pid), "the shell outlived the door")
        stream.stop()

    @staticmethod
    def running(pid):
        """The process runs (a zombie is none that runs)."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().split()[2] != "Z"
        except OSError:
            return False

    @staticmethod
    def remove(node, name):
        try:
            os.unlink(os.path.join(node.path, name))
        except FileNotFoundError:
            pass

    @staticmethod
    def kill_group(pid):
        try:
            os.killpg(pid, signal.SIGKILL)
        except OSError:
            pass

    def test_a_caller_who_types_into_the_chat_but_never_reads_holds_nothing(self):
        """The sysop opens the chat; the caller types without end and reads
        nothing, so the door's echo fills the connection and the door waits
        inside its sends."""
        for end in ENDS:
            with self.subTest(end=end):
                node = listed_caller_node(self, reason="x")
                door, caller = socket_door(self, node, send_buffer=4096)
                wait_for_file(node, "KESTOR.USR", "the door never reached its wait")
                door.keys(F10)
                typist = StreamingCaller(caller, b"hello there ")
                typist.start()
                self.addCleanup(typist.stop)
                # The echo has filled the connection and the door's output
                # when the door takes no more of his typing.
                typist.wait_sent(64 * 1024)
                sent = -1
                while typist.sent != sent:
                    sent = typist.sent
                    time.sleep(0.5)
                self.assert_ends_at_once(door, end)
                typist.stop()


if __name__ == "__main__":
    unittest.main()
