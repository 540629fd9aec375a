"""The sysop's console of the Linux program, end to end: the door with a
socket caller, or on a pseudo-terminal as such boards run it, and the sysop
watching it with `kestor --watch` in tmux (or a watcher that speaks the
console's messages itself, where the test needs one that misbehaves).

The watcher shows the door's screen as the door's own terminal does, its
keys are the door's local keyboard (the chat, the shell, F9), several
watchers see the same, a watcher that never reads holds nothing, another
user is refused, the listing names the door, and the socket goes at every
end.
"""
import os
import pty
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import console
from caller import free_port
from hostrun import HostDoor, kestor_bin
from node import Node, door_sys
from tmux import Terminal, parse_cells

SECONDS = 20


class CallerReader:
    """The caller's side of a socket: everything the door sends is read and
    kept, so that the door never waits for him."""

    def __init__(self, sock):
        self.sock = sock
        self.received = b""
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received += data

    def text(self):
        with self.lock:
            return self.received

    def wait_for(self, wanted, seconds=SECONDS):
        deadline = time.monotonic() + seconds
        while wanted not in self.text():
            if time.monotonic() > deadline:
                raise AssertionError("the caller never got %r:\n%r" % (wanted, self.text()[-400:]))
            time.sleep(0.02)


def shown_cells(terminal):
    """The screen's 25 rows as the eye sees them: each cell's character and
    colours, a blank's foreground left out (curses may draw a blank in any)."""
    rows = parse_cells(terminal.capture(colours=True))[:25]
    return [[(c, None if c == " " else fg, bg) for c, fg, bg in row] for row in rows]


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kestor-console-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.directory = os.path.join(self.root, "console")
        self.node = Node()
        self.addCleanup(self.node.close)
        self.node.write("KESTOR.CFG", ["GAP", "C:\\"])
        self.node.write("KESTOR.LST", ["john doe=too many complaints"])

    def env(self, **more):
        env = {"KESTOR_DRIVES": "C=" + self.node.path, "KESTOR_CONSOLE": self.directory}
        env.update(more)
        return env

    def start_socket_door(self, node_number=1):
        """The door with its caller on a socket pair; returns (door, caller)."""
        self.node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="38400",
                                             node=node_number))
        caller, door_end = socket.socketpair()
        self.addCleanup(caller.close)
        door = HostDoor(self.node.path, ["KESTOR.CFG"], pass_fds=(door_end.fileno(),),
                        env=self.env(KESTOR_COM1="fd:%d" % door_end.fileno()))
        self.addCleanup(lambda: door.process.poll() is None and door.process.kill())
        door_end.close()
        reader = CallerReader(caller)
        reader.wait_for(b"< ENTER >")
        self.path = console.socket_path(self.directory, node_number)
        console.wait_for_socket(self.path)
        return door, reader

    def watch_in_tmux(self, target="1", rows=26):
        terminal = Terminal(self.node.path, ["--watch", target], rows=rows,
                            env={"KESTOR_CONSOLE": self.directory})
        self.addCleanup(terminal.close)
        return terminal

    def watcher(self):
        w = console.Watcher(self.path)
        self.addCleanup(w.close)
        w.wait(lambda w: w.screen is not None, "the first screen")
        return w

    def test_the_watcher_shows_the_denial_screen_and_its_line(self):
        door, caller = self.start_socket_door()
        terminal = self.watch_in_tmux()
        text = terminal.wait_for(lambda t: "< ENTER >" in t and "(Ctrl+] detaches)" in t)
        lines = text.split("\n")
        self.assertIn("You Have Been Denied Access To This Door.", text)
        self.assertIn("Reason: Too Many Complaints", text)
        self.assertIn("John Doe", lines[23])  # the status line, as the door draws it
        self.assertIn("Node 1  John Doe  denial screen", lines[25])
        # Ctrl+] leaves the door running.
        terminal.keys("C-]")
        terminal.wait_for(lambda t: "Detached from node 1; the door goes on." in t)
        self.assertEqual(0, terminal.wait_exit())
        self.assertIsNone(door.process.poll())

    def test_the_watcher_shows_what_the_doors_own_terminal_shows(self):
        """The same door in a terminal of its own (its caller on a connection
        it makes) and in a watcher: cell for cell, colours included."""
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", free_port()))
        listener.listen(1)
        port = listener.getsockname()[1]
        self.node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="38400"))
        own = Terminal(self.node.path, ["KESTOR.CFG"],
                       env=self.env(KESTOR_COM1="connect:127.0.0.1:%d" % port))
        self.addCleanup(own.close)
        listener.settimeout(SECONDS)
        connection, _ = listener.accept()
        self.addCleanup(connection.close)
        CallerReader(connection).wait_for(b"< ENTER >")
        self.path = console.socket_path(self.directory)
        console.wait_for_socket(self.path)
        watching = self.watch_in_tmux(rows=25)
        own.wait_for(lambda t: "< ENTER >" in t and "Time Left" in t)
        watching.wait_for(lambda t: "< ENTER >" in t and "Time Left" in t)
        self.assertEqual(shown_cells(own), shown_cells(watching))

    def test_the_sysop_chats_from_the_watcher_while_the_caller_types(self):
        door, caller = self.start_socket_door()
        terminal = self.watch_in_tmux()
        terminal.wait_for(lambda t: "< ENTER >" in t)
        terminal.keys("F10")
        terminal.wait_for(lambda t: "Chat Mode" in t)
        terminal.keys("-l", "Hello from the sysop")
        caller.wait_for(b"Hello from the sysop")
        caller.sock.sendall(b"Hi sysop")
        terminal.wait_for(lambda t: "Hi sysop" in t)
        self.assertIn("Node 1  John Doe  chat", terminal.capture())
        terminal.keys("Escape")
        terminal.wait_for(lambda t: "< ENTER >" in t and "Chat Mode" not in t)
        terminal.keys("F9")
        terminal.wait_for(lambda t: "Node 1: The door ended with exit code 0." in t)
        self.assertEqual(0, terminal.wait_exit())
        self.assertEqual(0, door.finish()[0])

    def test_the_shell_runs_on_the_watchers_terminal_and_exit_returns(self):
        door, caller = self.start_socket_door()
        other = self.watcher()
        terminal = self.watch_in_tmux()
        terminal.wait_for(lambda t: "< ENTER >" in t)
        terminal.keys("M-d")
        terminal.wait_for(lambda t: "Type EXIT to return to the door" in t)
        caller.wait_for(b"Your sysop has dropped to DOS")
        terminal.keys("-l", "echo the answer is $((6*7)); tty")
        terminal.keys("Enter")
        text = terminal.wait_for(lambda t: "the answer is 42" in t)
        self.assertIn("/dev/pts/", text)
        # Another watcher sees that the sysop is in the shell.
        other.wait(lambda w: w.activity() == 3 and "Type EXIT" in w.text(), "the shell")
        terminal.keys("-l", "exit")
        terminal.keys("Enter")
        terminal.wait_for(lambda t: "< ENTER >" in t and "Node 1  John Doe  denial screen" in t)
        other.wait(lambda w: "< ENTER >" in w.text(), "the screen back")
        terminal.keys("Enter")
        terminal.wait_for(lambda t: "Node 1: The door ended with exit code 0." in t)
        self.assertEqual(0, door.finish()[0])
        self.assertTrue(self.node.exists("KESTOR.USR"))

    def test_two_watchers_see_the_same_and_keys_of_either_count(self):
        door, caller = self.start_socket_door()
        first = self.watch_in_tmux()
        second = self.watch_in_tmux()
        for terminal in (first, second):
            terminal.wait_for(lambda t: "< ENTER >" in t)
        second.keys("Home")
        help_shown = lambda t: "[HOME]" not in t.split("\n")[24] and t.split("\n")[23].strip()
        first.wait_for(lambda t: "F9" in t.split("\n")[24] or "F9" in t.split("\n")[23])
        self.assertEqual(first.wait_for(help_shown).split("\n")[:25],
                         second.wait_for(help_shown).split("\n")[:25])
        first.keys("Enter")
        for terminal in (first, second):
            terminal.wait_for(lambda t: "Node 1: The door ended with exit code 0." in t)
        self.assertEqual(0, door.finish()[0])

    def test_a_watcher_who_never_reads_holds_nothing(self):
        """A watcher that reads nothing while the caller pastes into the chat
        and reads its whole echo at full speed; F9 from another watcher
        then ends the door at once."""
        door, caller = self.start_socket_door()
        stuck = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(stuck.close)
        stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stuck.connect(self.path)
        sysop = self.watcher()
        sysop.keys(b"\x00\x44")  # F10
        sysop.wait(lambda w: "Chat Mode" in w.text(), "the chat")
        paste = b"".join(b"line %04d of the paste\r" % i for i in range(400))
        caller.sock.sendall(paste)
        caller.wait_for(b"line 0399 of the paste", seconds=60)
        sysop.keys(b"\x00\x43")  # F9
        code, _ = door.finish(timeout=SECONDS, keep_input=True)
        self.assertEqual(0, code)
        self.assertFalse(os.path.exists(self.path))

    def test_another_user_is_refused(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to act as another user")
        door, caller = self.start_socket_door()
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kestor_bin(),
                     "--watch", self.path]
        # The directory and the socket keep others out on their own.
        done = subprocess.run(as_nobody, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=SECONDS)
        self.assertEqual(1, done.returncode)
        self.assertIn("not yours", done.stderr)
        # Opened up by hand, the door itself checks who is there.
        os.chmod(self.root, 0o755)
        os.chmod(self.directory, 0o755)
        os.chmod(self.path, 0o777)
        done = subprocess.run(as_nobody, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=SECONDS)
        self.assertEqual(1, done.returncode)
        self.assertIn("not yours: only the door's own user or root may watch it", done.stderr)
        self.assertIsNone(door.process.poll())

    def test_the_listing_names_each_door_and_a_failed_attach_says_why(self):
        door, caller = self.start_socket_door(node_number=3)
        env = dict(os.environ, KESTOR_CONSOLE=self.directory)
        done = subprocess.run([kestor_bin(), "--watch"], env=env, capture_output=True, text=True,
                              timeout=SECONDS)
        self.assertEqual(0, done.returncode)
        header, row = done.stdout.splitlines()[:2]
        self.assertEqual(["NODE", "CALLER", "DOING", "TIME", "ON", "LINE", "SOCKET"],
                         header.split())
        self.assertTrue(row.startswith("3     John Doe"), row)
        self.assertIn("denial screen", row)
        self.assertIn("COM1 fd:", row)
        self.assertIn(self.path, row)
        done = subprocess.run([kestor_bin(), "--watch", "7"], env=env, capture_output=True,
                              text=True, timeout=SECONDS)
        self.assertEqual(1, done.returncode)
        self.assertIn("no door serves " + os.path.join(self.directory, "node7"), done.stderr)

    def test_the_socket_goes_on_sigterm_and_a_watcher_hears_how(self):
        door, caller = self.start_socket_door()
        w = self.watcher()
        door.process.send_signal(signal.SIGTERM)
        w.wait(lambda w: w.ended is not None, "the end")
        self.assertEqual("The door ended with exit code 0, on a signal.", w.ended)
        self.assertEqual(0, door.finish(keep_input=True)[0])
        self.assertFalse(os.path.exists(self.path))
        self.assertEqual([], os.listdir(self.directory))

    def test_a_door_on_a_pseudo_terminal_is_watched_too(self):
        """As a board that runs its doors on a pseudo-terminal starts them:
        the caller is the door's standard input and output."""
        self.node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="38400"))
        env = dict(os.environ, **self.env(KESTOR_COM1="stdio"))
        pid, master = pty.fork()
        if pid == 0:
            os.chdir(self.node.path)
            os.execve(kestor_bin(), [kestor_bin(), "KESTOR.CFG"], env)
        self.addCleanup(lambda: os.close(master))
        received = b""
        deadline = time.monotonic() + SECONDS
        while b"< ENTER >" not in received and time.monotonic() < deadline:
            received += os.read(master, 65536)
        self.path = console.socket_path(self.directory)
        console.wait_for_socket(self.path)
        terminal = self.watch_in_tmux()
        terminal.wait_for(lambda t: "< ENTER >" in t and "John Doe" in t)
        terminal.keys("F9")
        terminal.wait_for(lambda t: "Node 1: The door ended with exit code 0." in t)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(0, os.waitstatus_to_exitcode(status))
        self.assertFalse(os.path.exists(self.path))


if __name__ == "__main__":
    unittest.main()
