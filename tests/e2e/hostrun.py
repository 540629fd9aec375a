"""Runs the Linux program headless for an end-to-end test.

The keys go to standard input (bytes as a terminal sends them: "\\r" Enter,
"\\x1b[17~" F6, "\\x1bd" Alt+D); when they run out, the program's next wait
for a key ends it through its exit procedure, so a run never hangs. The local
screen comes back as the 4000 bytes of video memory that the program dumps
at its end (KESTOR_VIDEO_DUMP).
"""
import os
import select
import socket
import subprocess
import tempfile
import threading
import time

DEFAULT_BIN = os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "host",
                 "kestor"))


def kestor_bin():
    """The program under test: KESTOR_BIN, else the default build's."""
    return os.environ.get("KESTOR_BIN") or DEFAULT_BIN


def run_host(node_dir, args, keys=b"", env=None, timeout=30, pass_fds=(), binary=None,
             errors=None):
    """Runs kestor (or binary) with args in node_dir; returns (exit code,
    screen, stdout).

    keys: bytes (or str, sent as UTF-8) for standard input. env: variables
    added to this process's environment; C: is / unless env sets
    KESTOR_DRIVES. pass_fds: descriptors the program inherits (such as a
    caller's socket for KESTOR_COM1=fd:N). The screen is b"" when the program
    left no dump (it was killed). A negative exit code is the signal that
    ended it. program: another build of kestor to run, such as a packaged one.
    errors: a list that gets the program's standard error as text; without
    it standard error is left as it is.
    """
    if isinstance(keys, str):
        keys = keys.encode("utf-8")
    fd, dump = tempfile.mkstemp(prefix="kestor-screen-")
    os.close(fd)
    os.unlink(dump)
    run_env = dict(os.environ)
    run_env["KESTOR_DRIVES"] = "C=/"
    run_env.update(env or {})
    run_env["KESTOR_VIDEO_DUMP"] = dump
    try:
        done = subprocess.run([binary or kestor_bin()] + list(args), cwd=node_dir, input=keys,
                              stdout=subprocess.PIPE, env=run_env, timeout=timeout,
                              pass_fds=pass_fds,
                              stderr=subprocess.PIPE if errors is not None else None)
        if errors is not None:
            errors.append(done.stderr.decode("utf-8", "replace"))
        screen = b""
        if os.path.exists(dump):
            with open(dump, "rb") as f:
                screen = f.read()
        return done.returncode, screen, done.stdout
    finally:
        if os.path.exists(dump):
            os.unlink(dump)


class HostDoor:
    """The Linux program running headless in the background, its standard
    input held open so that its key waits go on until the test acts."""

    def __init__(self, node_dir, args, env=None, pass_fds=()):
        fd, self.dump = tempfile.mkstemp(prefix="kestor-screen-")
        os.close(fd)
        os.unlink(self.dump)
        run_env = dict(os.environ)
        run_env["KESTOR_DRIVES"] = "C=/"
        run_env.update(env or {})
        run_env["KESTOR_VIDEO_DUMP"] = self.dump
        self.process = subprocess.Popen([kestor_bin()] + list(args), cwd=node_dir,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=run_env, pass_fds=pass_fds)

    def keys(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def finish(self, timeout=30, keep_input=False):
        """Waits for the end; returns (exit code, screen). Standard input is
        closed first, which ends the door's next key wait, unless keep_input
        says the door ends by itself (the keyboard stays open until then)."""
        try:
            if keep_input:
                self.process.wait(timeout=timeout)
            self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise
        screen = b""
        if os.path.exists(self.dump):
            with open(self.dump, "rb") as f:
                screen = f.read()
            os.unlink(self.dump)
        return self.process.returncode, screen


def socket_door(test, node, options="", send_buffer=None, env=None):
    """Starts the door in node with its caller on a socket pair behind COM1
    (KESTOR_COM1=fd:N, then options), env added to its environment;
    send_buffer shrinks the door's side of the connection, so that a caller
    who never reads fills it soon. Returns the door and the caller's end;
    the test's cleanup ends both."""
    caller, door_end = socket.socketpair()
    test.addCleanup(caller.close)
    if send_buffer is not None:
        door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, send_buffer)
    door_env = {"KESTOR_DRIVES": "C=" + node.path,
                "KESTOR_COM1": ("fd:%d %s" % (door_end.fileno(), options)).strip()}
    door_env.update(env or {})
    door = HostDoor(node.path, ["KESTOR.CFG"], pass_fds=(door_end.fileno(),), env=door_env)
    test.addCleanup(lambda: door.process.poll() is None and door.process.kill())
    door_end.close()
    return door, caller


def wait_for_file(node, name, what, seconds=10):
    """Waits until the door has left the file name in node (the marker once
    the denial screen waits, say); what says what did not happen."""
    deadline = time.monotonic() + seconds
    while not node.exists(name):
        if time.monotonic() > deadline:
            raise AssertionError("%s: no %s after %d s" % (what, name, seconds))
        time.sleep(0.02)


# DO ECHO, DONT ECHO: each is answered, so a caller who sends them and never
# reads makes the door answer without end.
NEGOTIATION = b"\xff\xfd\x01\xff\xfe\x01"


def flood_negotiation(caller, total, seconds, each_send=None, pattern=NEGOTIATION):
    """Sends negotiation (or another pattern) without reading, total bytes or
    for seconds at the most, calling each_send after every send; returns how
    much went."""
    flood = pattern * (24576 // len(pattern))
    caller.setblocking(False)
    sent = 0
    deadline = time.monotonic() + seconds
    while sent < total and time.monotonic() < deadline:
        select.select([], [caller], [], 0.5)
        try:
            sent += caller.send(flood)
        except BlockingIOError:
            pass
        if each_send is not None:
            each_send()
    return sent


# Streams of input that are no key, as a hostile caller sends them without
# end: (what, the bytes that open the stream, the unit repeated after them).
FLOODS = (
    ("IAC NOP", b"", b"\xff\xf1"),
    ("IAC AYT", b"", b"\xff\xf6"),
    ("XON", b"", b"\x11"),
    ("an endless subnegotiation", b"\xff\xfa\x18", b"x"),
)


class StreamingCaller(threading.Thread):
    """A caller who sends head and then unit over and over, as fast as the
    connection takes it, until stop(); read: he also reads what the door
    sends (else he never reads). sent counts the bytes that went."""

    def __init__(self, sock, unit, head=b"", read=False):
        super().__init__(daemon=True)
        self.sock = sock
        self.chunk = unit * max(1, 16384 // len(unit))
        self.head = head
        self.read = read
        self.sent = 0
        self.stopped = threading.Event()

    def run(self):
        self.sock.setblocking(False)
        pending = self.head
        while not self.stopped.is_set():
            readable, writable, _ = select.select([self.sock] if self.read else [], [self.sock],
                                                  [], 0.2)
            try:
                if readable and not self.sock.recv(65536):
                    return
                if writable:
                    pending = pending or self.chunk
                    n = self.sock.send(pending)
                    self.sent += n
                    pending = pending[n:]
            except BlockingIOError:
                pass
            except OSError:
                return

    def wait_sent(self, total, seconds=30):
        """Waits until total bytes went; an AssertionError when the door
        stops taking them."""
        deadline = time.monotonic() + seconds
        while self.sent < total:
            if time.monotonic() > deadline:
                raise AssertionError("the door took only %d bytes of the stream" % self.sent)
            time.sleep(0.05)

    def stop(self):
        self.stopped.set()
        self.join(5)
