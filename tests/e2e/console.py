"""The sysop's console of the Linux program as a test speaks it: a watcher
on the door's Unix-domain socket, without a terminal. Each message is a
type byte, a 16-bit little-endian length and that many bytes."""
import os
import select
import socket
import struct
import time

INFO, SCREEN, SHELL, SHELL_OUTPUT, BEEP, ENDED, REFUSED = (
    b"I", b"S", b"H", b"O", b"B", b"E", b"R")
KEYS, SHELL_INPUT, WINDOW, TERM = b"K", b"P", b"W", b"T"
SCREEN_BYTES = 4004


def message(kind, payload=b""):
    return kind + struct.pack("<H", len(payload)) + payload


def socket_path(directory, node=1):
    return os.path.join(directory, "node%d" % node)


def wait_for_socket(path, seconds=10):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError("no console socket %s after %d s" % (path, seconds))
        time.sleep(0.02)


class Watcher:
    """One connection to a door's console."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.info = None
        self.screen = None
        self.ended = None
        self.refused = None
        self.in_shell = False
        self.shell_output = b""

    def close(self):
        self.sock.close()

    def send(self, kind, payload=b""):
        self.sock.sendall(message(kind, payload))

    def keys(self, data):
        self.send(KEYS, data)

    def _take(self, kind, payload):
        if kind == INFO:
            self.info = dict(line.split("=", 1) for line in payload.decode().splitlines())
        elif kind == SCREEN:
            self.screen = payload
        elif kind == SHELL:
            self.in_shell = payload == b"\x01"
        elif kind == SHELL_OUTPUT:
            self.shell_output += payload
        elif kind == ENDED:
            self.ended = payload.decode()
        elif kind == REFUSED:
            self.refused = payload.decode()

    def pump(self, timeout):
        """Reads what has come within timeout; False once the door closed."""
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return True
        data = self.sock.recv(65536)
        if not data:
            return False
        self.buffer += data
        while len(self.buffer) >= 3:
            length = struct.unpack("<H", self.buffer[1:3])[0]
            if len(self.buffer) < 3 + length:
                break
            self._take(self.buffer[:1], self.buffer[3:3 + length])
            self.buffer = self.buffer[3 + length:]
        return True

    def wait(self, predicate, what, seconds=10):
        deadline = time.monotonic() + seconds
        while not predicate(self):
            if time.monotonic() > deadline:
                raise AssertionError("the watcher never saw " + what)
            if not self.pump(0.05) and not predicate(self):
                raise AssertionError("the door closed before the watcher saw " + what)
        return self

    def text(self):
        """The screen's rows as text (CP437 as Latin-1 is enough for the tests)."""
        if self.screen is None:
            return ""
        cells = self.screen[:4000]
        return "\n".join(bytes(cells[r * 160:(r + 1) * 160:2]).decode("latin-1").rstrip()
                         for r in range(25))

    def activity(self):
        return None if self.screen is None else self.screen[4003]
