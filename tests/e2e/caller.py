"""A caller who follows a script: on a connection to the door it reads
everything the door sends until the door hangs up, and at each step waits
for a pattern in what came after the previous step, then acts and types.
"""
import re
import select
import socket
import threading
import time
from collections import namedtuple

# name: how marks[] records the step; wait: bytes or a compiled pattern that
# must arrive (None: go on at once); action: called with the caller, before
# send is typed.
Step = namedtuple("Step", "name wait send action", defaults=(None, b"", None))


class ScriptedCaller(threading.Thread):
    """connect: a function giving the connected socket, called in the thread.
    After the run: received holds every byte, marks[name] how many had come
    when the step's pattern was found, error what went wrong."""

    def __init__(self, connect, steps, seconds=90):
        super().__init__(daemon=True)
        self.connect = connect
        self.steps = list(steps)
        self.seconds = seconds
        self.received = b""
        self.marks = {}
        self.error = None
        self.sock = None

    def send(self, data):
        self.sock.sendall(data)

    def _found(self, wait, start):
        if wait is None:
            return start
        if isinstance(wait, bytes):
            at = self.received.find(wait, start)
            return -1 if at < 0 else at + len(wait)
        match = wait.search(self.received, start)
        return -1 if match is None else match.end()

    def run(self):
        try:
            self.sock = self.connect()
        except OSError as e:
            self.error = e
            return
        deadline = time.time() + self.seconds
        self.sock.settimeout(0.05)
        start = 0
        try:
            while time.time() < deadline:
                while self.steps:
                    end = self._found(self.steps[0].wait, start)
                    if end < 0:
                        break
                    step = self.steps.pop(0)
                    self.marks[step.name] = end
                    start = end
                    if step.action:
                        step.action(self)
                    if step.send:
                        self.sock.sendall(step.send)
                try:
                    data = self.sock.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    break
                self.received += data
            if self.steps:
                self.error = AssertionError("the caller never saw %r; it received:\n%r"
                                            % (self.steps[0].wait, self.received[start:]))
        except OSError as e:
            self.error = e
        finally:
            self.sock.close()


def read_until_quiet(sock, quiet=1.0):
    """What the socket brings until quiet seconds pass without a byte; an
    AssertionError when the far end hangs up instead."""
    received = b""
    while select.select([sock], [], [], quiet)[0]:
        data = sock.recv(65536)
        if not data:
            raise AssertionError("the door hung up")
        received += data
    return received


def repaint_end():
    """The end of a repaint: the blank and backspace, then the cursor put back."""
    return re.compile(rb" \x08\x1b\[\d+;\d+H")


def free_port():
    """A TCP port on the loopback that nothing listens on just now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect_with_retry(port, seconds=60):
    """Connects to 127.0.0.1:port as soon as something listens there."""
    deadline = time.time() + seconds
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=2)
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.02)


def wait_listening(port, seconds=60):
    """Waits until something listens on 127.0.0.1:port, without connecting
    (the listener may take one caller only): the kernel's table of TCP
    sockets shows it in the LISTEN state."""
    local = "0100007F:%04X" % port
    deadline = time.time() + seconds
    while True:
        with open("/proc/net/tcp") as f:
            if any(fields[1] == local and fields[3] == "0A"
                   for fields in (line.split() for line in f.readlines()[1:])):
                return
        if time.time() > deadline:
            raise TimeoutError("nothing listens on port %d" % port)
        time.sleep(0.02)


def socket_pair():
    """A connected TCP pair on the loopback: (the door's end, the caller's end)."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller_end = socket.create_connection(listener.getsockname(), timeout=5)
        door_end, _ = listener.accept()
    return door_end, caller_end
