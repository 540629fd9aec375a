"""How fast the Linux door's chat takes a caller's paste: the sysop opens
the chat (F10) and the caller on a socket sends printable lines, each ended
by CR, at 1 MB a second for three seconds, reading everything the door
sends him. The door keeps up when every byte went within 1.1 times the
nominal three seconds and the caller saw the echo of the paste's last line
end (the cursor put to column 1 of his pane) within the same time; the
door's share of a core from the first byte sent to that echo, under 50%.

The door runs on a terminal of its own (a pseudo-terminal, whose output is
read and dropped), as a sysop's door does, so the console's repaints are in
the figure; and headless, with scripted keys. Once the paste is taken, a
watcher of the console checks that the local screen shows its end in the
caller's pane. Each figure is the median of three rounds. Times come from
/proc. Exit status 0 when every limit holds.
"""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import console  # noqa: E402
from hostrun import kestor_bin  # noqa: E402
from idle_cpu import cpu_seconds, wait_for  # noqa: E402
from node import Node, door_sys, host_keys  # noqa: E402
from report import verdict  # noqa: E402

RATE = 1000 * 1000
SECONDS = 3.0
KEEP_UP = 1.1
CPU_LIMIT = 0.5
ROUNDS = 3
# A round that has not ended after so many times the nominal time gives up.
GIVE_UP = 4
# The paste goes out in pieces of this size, each when its time has come.
PIECE = 8192
OPEN_CHAT = host_keys("!44")
END = b"PASTE-END"
# The caller's pane shows the end, and the cursor went to column 1 of one
# of its rows after it: the chat took the paste's last CR.
END_ECHOED = re.compile(re.escape(END) + rb"[\s\S]{0,400}?\x1b\[(1[2-9]|2[01]);1H")
# The longest run of bytes a match of it may span.
MATCH_SPAN = 512
# The split screen is drawn and the cursor is in the sysop's pane.
CHAT_OPENED = re.compile(rb"Chat Mode[\s\S]{0,400}?\x1b\[1;1H")
# Lines of a paste: short ones that end by CR, and long ones that the pane
# wraps at a word's start.
SHORT_LINE = "the caller pastes line %06d of his text into the chat\r"
LONG_LINE = ("and line %06d is a long one, so long that the pane of the caller wraps it "
             "at the start of a word before its end\r")


def paste(size):
    """Printable lines ended by CR, size bytes in all, the last one the end."""
    parts = []
    total = 0
    number = 0
    while total < size:
        line = ((LONG_LINE if number % 3 == 2 else SHORT_LINE) % number).encode()
        parts.append(line)
        total += len(line)
        number += 1
    tail = b"the last line " + END + b"\r"
    return b"".join(parts)[:size - len(tail)] + tail


class Reader(threading.Thread):
    """Reads a descriptor until it ends; keeps what came when keep says so,
    else only the count."""

    def __init__(self, fd, keep):
        super().__init__(daemon=True)
        self.fd = fd
        self.keep = keep
        self.data = bytearray()
        self.count = 0
        self.lock = threading.Lock()

    def run(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.count += len(chunk)
                if self.keep:
                    self.data += chunk

    def since(self, start):
        with self.lock:
            return bytes(self.data[start:])

    def size(self):
        with self.lock:
            return len(self.data)


def wait_seen(reader, pattern, start, seconds):
    """The time at which pattern was found after start in what reader kept,
    None when it did not come within seconds. Each look searches only what
    came since the last one, and the tail before it that a match may span."""
    deadline = time.monotonic() + seconds
    searched = start
    while time.monotonic() < deadline:
        size = reader.size()
        at = max(start, searched - MATCH_SPAN)
        if pattern.search(reader.since(at)):
            return time.monotonic()
        searched = size
        time.sleep(0.002)
    return None


def start_door(node, directory, door_end, terminal):
    """The door with its caller on door_end; on a pseudo-terminal of its own
    (then the master's descriptor comes back too) or headless."""
    env = dict(os.environ)
    env.update({"KESTOR_DRIVES": "C=" + node.path, "KESTOR_CONSOLE": directory,
                "KESTOR_COM1": "fd:%d" % door_end.fileno()})
    if not terminal:
        door = subprocess.Popen([kestor_bin(), "KESTOR.CFG"], cwd=node.path,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env,
                                pass_fds=(door_end.fileno(),))
        return door, None
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env["TERM"] = "xterm-256color"
    door = subprocess.Popen([kestor_bin(), "KESTOR.CFG"], cwd=node.path, stdin=slave,
                            stdout=slave, stderr=slave, env=env, start_new_session=True,
                            pass_fds=(door_end.fileno(),))
    os.close(slave)
    return door, master


def one_round(terminal):
    """(share of a core, seconds to send, seconds to the end's echo,
    whether the local screen showed the end) of one paste."""
    node = Node()
    directory = tempfile.mkdtemp(prefix="kestor-bench-chat-")
    node.write("KESTOR.CFG", ["GAP", "C:\\"])
    node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="38400"))
    node.write("KESTOR.LST", ["john doe=x"])
    caller, door_end = socket.socketpair()
    door, master = start_door(node, os.path.join(directory, "console"), door_end, terminal)
    door_end.close()
    echo = Reader(caller.fileno(), keep=True)
    echo.start()
    if master is not None:
        Reader(master, keep=False).start()
    data = paste(int(RATE * SECONDS))
    try:
        wait_for(lambda: node.exists("KESTOR.USR"), "the Linux door's wait")
        opened = echo.size()
        if master is not None:
            os.write(master, OPEN_CHAT)
        else:
            door.stdin.write(OPEN_CHAT)
            door.stdin.flush()
        if wait_seen(echo, CHAT_OPENED, opened, 10) is None:
            raise SystemExit("FAIL  the chat never opened")
        time.sleep(0.2)
        start_echo = echo.size()
        before, started = cpu_seconds(door.pid), time.monotonic()
        sent = 0
        give_up = started + SECONDS * GIVE_UP
        while sent < len(data) and time.monotonic() < give_up:
            due = started + sent / RATE
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            if select.select([], [caller], [], 0.1)[1]:
                sent += caller.send(data[sent:sent + PIECE])
        send_seconds = time.monotonic() - started
        seen = None
        if sent == len(data):
            seen = wait_seen(echo, END_ECHOED, start_echo, give_up - time.monotonic())
        ended = seen if seen is not None else time.monotonic()
        used = cpu_seconds(door.pid) - before
        share = used / (ended - started)
        if seen is None:
            print("the door took %d of %d bytes in %.1f s" % (sent, len(data), ended - started))
            return share, send_seconds, float("inf"), False
        echo_seconds = seen - started
        watcher = console.Watcher(console.socket_path(os.path.join(directory, "console")))
        try:
            watcher.wait(lambda w: w.screen is not None, "the first screen")
            pane = watcher.text().split("\n")[11:21]
        finally:
            watcher.close()
        shown = any(END.decode() in row for row in pane)
        return share, send_seconds, echo_seconds, shown
    finally:
        if door.poll() is None:
            door.send_signal(signal.SIGTERM)
        try:
            door.wait(timeout=10)
        except subprocess.TimeoutExpired:
            door.kill()
            door.wait()
        if master is not None:
            os.close(master)
        caller.close()
        node.close()
        shutil.rmtree(directory, ignore_errors=True)


def main():
    checks = []
    nominal = SECONDS * KEEP_UP
    for terminal, where in ((True, "on a terminal"), (False, "headless")):
        rounds = [one_round(terminal) for _ in range(ROUNDS)]
        share = statistics.median(r[0] for r in rounds)
        send = statistics.median(r[1] for r in rounds)
        echoed = statistics.median(r[2] for r in rounds)
        checks.append(("Linux door %s, caller pastes into the chat at %.0f KB/s: %.1f%% of a core"
                       " (limit %.0f%%, median of %d rounds)"
                       % (where, RATE / 1000, share * 100, CPU_LIMIT * 100, ROUNDS),
                       share < CPU_LIMIT))
        checks.append(("Linux door %s, %.0f s of paste: all sent in %.2f s, its end echoed after"
                       " %.2f s (limit %.2f s)" % (where, SECONDS, send, echoed, nominal),
                       send <= nominal and echoed <= nominal))
        checks.append(("Linux door %s: the local screen shows the paste's end in the caller's"
                       " pane in %d of %d rounds (limit all)"
                       % (where, sum(1 for r in rounds if r[3]), ROUNDS),
                       all(r[3] for r in rounds)))
    return verdict(checks)


if __name__ == "__main__":
    sys.exit(main())
