"""Door control end to end: how the Linux program ends when the system asks it
to, through the same exit path as every other end."""
import os
import select
import signal
import subprocess
import time
import unittest

from caller import free_port, read_until_quiet, wait_listening
from hostrun import HostDoor, flood_negotiation, kestor_bin, socket_door, wait_for_file
from node import TARGETS, Node, door_sys
from screen import screen_attr, screen_row


class Signals(unittest.TestCase):
    def test_termination_signals_run_the_shutdown(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                node = Node()
                self.addCleanup(node.close)
                node.write("KESTOR.CFG", ["GAP", "C:\\"])
                node.write("DOOR.SYS", door_sys(name="John Doe"))
                node.write("KESTOR.LST", ["john doe=x"])
                door = HostDoor(node.path, ["KESTOR.CFG"], env={"KESTOR_DRIVES": "C=" + node.path})
                # The marker is made just before the denial screen waits.
                deadline = time.monotonic() + 10
                while not node.exists("KESTOR.USR"):
                    self.assertLess(time.monotonic(), deadline, "the door never reached its wait")
                    time.sleep(0.02)
                door.process.send_signal(sig)
                code, screen = door.finish()
                self.assertEqual(code, 0)
                self.assertEqual(len(screen), 4000)
                self.assertEqual(screen_row(screen, 24).strip(), "")
                self.assertEqual(screen_row(screen, 25).strip(), "")

    def test_a_signal_during_the_wait_for_a_listening_lines_caller_ends_the_door(self):
        """The handlers are in place before the lines are set up: a signal
        while listen: waits for its caller ends the program as at any
        checkpoint, with exit code 0, and not by the signal."""
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                node = Node()
                self.addCleanup(node.close)
                node.write("KESTOR.CFG", ["GAP", "C:\\"])
                node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="19200"))
                port = free_port()
                door = HostDoor(node.path, ["KESTOR.CFG"], env={
                    "KESTOR_DRIVES": "C=" + node.path,
                    "KESTOR_COM1": "listen:127.0.0.1:%d" % port})
                self.addCleanup(lambda: door.process.poll() is None and door.process.kill())
                wait_listening(port)
                door.process.send_signal(sig)
                code, _ = door.finish(timeout=10)
                self.assertEqual(code, 0)

    def test_a_signal_ends_a_send_the_caller_holds(self):
        """The caller sends XOFF once the denial screen begins (a paced line
        at 2400 bits per second, so that it comes long before the screen's
        end) and never XON: the door waits inside its send until SIGTERM,
        then ends at once through its shutdown, and the caller's connection
        is left open."""
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="2400"))
        node.write("KESTOR.LST", ["john doe=x"])
        door, caller = socket_door(self, node, "paced")
        self.assertTrue(select.select([caller], [], [], 10)[0], "the door sent nothing")
        caller.sendall(b"\x13")
        received = read_until_quiet(caller)
        self.assertIsNone(door.process.poll(), "the send was not held")
        self.assertNotIn(b"< ENTER >", received, "the send was not held")
        sent = time.monotonic()
        door.process.send_signal(signal.SIGTERM)
        code, screen = door.finish(timeout=5)
        self.assertLess(time.monotonic() - sent, 1.0)
        self.assertEqual(code, 0)
        self.assertEqual(screen_row(screen, 25).strip(), "")
        caller.setblocking(False)
        try:
            while caller.recv(4096):
                pass
        except BlockingIOError:
            pass  # nothing more, and no end of the connection: still open


    def test_a_signal_ends_the_door_with_output_the_caller_never_reads(self):
        """The caller never reads and negotiates until the door's output
        fills the connection: the last drain of a door that ends on a signal
        is short, so the door is gone well within the five seconds of an
        ordinary end's drain."""
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="19200"))
        node.write("KESTOR.LST", ["john doe=x"])
        door, caller = socket_door(self, node, send_buffer=4096)
        wait_for_file(node, "KESTOR.USR", "the door never reached its wait")
        # The answers reach the bound of the door's output.
        sent = flood_negotiation(caller, 1 << 20, 10)
        self.assertGreaterEqual(sent, 1 << 20, "the door stopped reading")
        signalled = time.monotonic()
        door.process.send_signal(signal.SIGTERM)
        door.process.wait(timeout=10)
        self.assertLess(time.monotonic() - signalled, 1.5)
        code, screen = door.finish()
        self.assertEqual(code, 0)
        self.assertEqual(screen_row(screen, 25).strip(), "")
    SHELLS = {
        "ends on it": "#!/bin/sh\necho $$ > shell.pid\nsleep 30\n",
        "ignores it": "#!/bin/sh\ntrap '' TERM HUP INT\nsleep 300 &\necho $! > child.pid\n"
                      "echo $$ > shell.pid\n"
                      "i=0\nwhile [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n",
    }

    def test_a_signal_during_the_shell_goes_on_to_it(self):
        """SIGTERM, SIGHUP or SIGINT sent to the door while the sysop's shell
        runs goes on to the shell's process group, and the door ends through
        its shutdown within a second and a half, whether the shell ends on
        the signal or ignores it: a shell that ignores it is killed with its
        group once the door's grace has passed, so that no process of the
        door outlives it."""
        for shell, script in self.SHELLS.items():
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                with self.subTest(shell=shell, signal=sig.name):
                    node = Node()
                    self.addCleanup(node.close)
                    node.write("KESTOR.CFG", ["GAP", "C:\\"])
                    node.write("DOOR.SYS", door_sys(name="John Doe"))
                    node.write("KESTOR.LST", ["john doe=x"])
                    path = os.path.join(node.path, "shell.sh")
                    with open(path, "w") as f:
                        f.write(script)
                    os.chmod(path, 0o755)
                    door = HostDoor(node.path, ["KESTOR.CFG"],
                                    env={"KESTOR_DRIVES": "C=" + node.path, "COMSPEC": path})
                    self.addCleanup(self.end_shell, node)
                    self.wait_for(node, "KESTOR.USR")
                    door.keys(b"\x1bd")  # Alt+D
                    self.wait_for(node, "shell.pid")
                    sent = time.monotonic()
                    door.process.send_signal(sig)
                    door.process.wait(timeout=10)
                    self.assertLess(time.monotonic() - sent, 1.5)
                    self.assertFalse(self.shell_alive(node), "the shell outlived the door")
                    self.assertFalse(self.alive(self.pid_in(node, "child.pid")),
                                     "the shell's child outlived the door")
                    self.end_shell(node)
                    code, screen = door.finish()
                    self.assertEqual(code, 0)
                    self.assertEqual(screen_row(screen, 25).strip(), "", "the shutdown ran")

    def wait_for(self, node, name):
        deadline = time.monotonic() + 10
        while not node.exists(name):
            self.assertLess(time.monotonic(), deadline, "no %s" % name)
            time.sleep(0.02)

    @staticmethod
    def pid_in(node, name):
        try:
            with open(os.path.join(node.path, name)) as f:
                return int(f.read())
        except (OSError, ValueError):
            return None

    def shell_pid(self, node):
        return self.pid_in(node, "shell.pid")

    @staticmethod
    def alive(pid):
        """The process runs (a zombie is no process that runs)."""
        if pid is None:
            return False
        try:
            os.kill(pid, 0)
            with open("/proc/%d/stat" % pid) as f:
                return f.read().split()[2] != "Z"
        except OSError:
            return False

    def shell_alive(self, node):
        return self.alive(self.shell_pid(node))

    def end_shell(self, node):
        pid = self.shell_pid(node)
        if pid is not None:
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass


class PortWithoutALine(unittest.TestCase):
    def test_a_remote_drop_file_without_its_setting_stops_at_once(self):
        for port in ("COM1:", "COM2:"):
            with self.subTest(port=port):
                node = Node()
                self.addCleanup(node.close)
                node.write("KESTOR.CFG", ["GAP", "C:\\"])
                node.write("DOOR.SYS", door_sys(name="John Doe", port=port, speed="38400"))
                node.write("KESTOR.LST", ["john doe=x"])
                env = {k: v for k, v in os.environ.items() if not k.startswith("KESTOR_COM")}
                env["KESTOR_DRIVES"] = "C=" + node.path
                started = time.monotonic()
                done = subprocess.run([kestor_bin(), "KESTOR.CFG"], cwd=node.path, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
                self.assertLess(time.monotonic() - started, 2.0)
                self.assertEqual(done.returncode, 1)
                setting = "KESTOR_COM" + port[3]
                self.assertIn(setting.encode(), done.stderr)
                self.assertFalse(node.exists("KESTOR.USR"))  # stopped before the check



class WatchdogsAndHotKeys(unittest.TestCase):
    """On both programs, a local run: what the key wait's exits leave behind."""

    def node(self, minutes="60"):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name="John Doe", minutes=minutes))
        node.write("KESTOR.LST", ["john doe=x"])
        return node

    def check_shutdown(self, screen):
        for row in (24, 25):
            self.assertEqual(screen_row(screen, row).strip(), "")
            self.assertEqual(screen_attr(screen, 1, row), 0x07)

    def test_no_time_left_ends_the_wait_with_its_message(self):
        for target in TARGETS:
            with self.subTest(target=target):
                node = self.node(minutes="0")
                code, screen = node.run(target, ["KESTOR.CFG"])
                self.assertEqual(code, 0)
                self.assertTrue(node.exists("KESTOR.USR"))
                rows = [screen_row(screen, r).rstrip() for r in range(1, 26)]
                self.assertIn("Sorry, your time has expired!", rows)
                self.check_shutdown(screen)

    def test_f9_ends_the_wait_at_once(self):
        for target in TARGETS:
            with self.subTest(target=target):
                node = self.node()
                code, screen = node.run(target, ["KESTOR.CFG"], keys="!43")
                self.assertEqual(code, 0)
                self.assertTrue(node.exists("KESTOR.USR"))
                rows = [screen_row(screen, r).rstrip() for r in range(1, 26)]
                self.assertIn("< ENTER >", rows)  # nothing cleared it
                self.assertFalse(any("expired" in row for row in rows))
                self.check_shutdown(screen)


if __name__ == "__main__":
    unittest.main()
