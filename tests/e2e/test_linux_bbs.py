"""The Linux program as a native door of a Linux BBS: a small test BBS takes
a telnet caller, negotiates with him, hands him to the door and has him back
afterwards on the same connection. The hand-overs of the README: DOOR32.SYS
with comm type 2 and the accepted socket's handle (no KESTOR_COMn); DOOR.SYS
with KESTOR_COM1=fd:N; and the door calling back to a port the BBS listens
on (KESTOR_COM1=connect:HOST:PORT), the BBS passing the bytes between.
Nothing is lost either way: the caller gets the BBS's bytes, the door's
whole denial screen and the BBS's bytes again, in order; the BBS gets what
the caller types after the door, also what he typed at once behind the key
that ended it."""
import os
import select
import socket
import subprocess
import threading
import time
import unittest

from dropfiles import door32_sys
from hostrun import kestor_bin
from node import Node, door_sys
from test_serial import denial_stream

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
ECHO, SGA, NAWS = 1, 3, 31
WELCOME = b"Welcome to the test BBS\r\n"
BACK = b"\r\nBack at the test BBS. Command: "
AFTER = b"goodbye\r\n"


def naws(columns, rows):
    return bytes([IAC, SB, NAWS, 0, columns, 0, rows, IAC, SE])


def read_until(sock, data, marker, seconds=20):
    deadline = time.monotonic() + seconds
    while marker not in data:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        chunk = sock.recv(4096)
        if not chunk:
            raise AssertionError("the connection ended; got %r" % data)
        data += chunk
    return data


def bridge(a, b, stop):
    """Passes bytes both ways between two sockets until b ends or stop is set."""
    while not stop.is_set():
        ready, _, _ = select.select([a, b], [], [], 0.05)
        for source in ready:
            data = source.recv(4096)
            if not data:
                return
            (b if source is a else a).sendall(data)


class TestBbs:
    """Takes one caller, runs the door for him (handover: "door32", "fd" or
    "connect"), and takes him back."""

    def __init__(self, node, listener, handover, expect=AFTER):
        self.node = node
        self.listener = listener
        self.handover = handover
        self.expect = expect  # what the BBS reads from the caller after the door
        self.after = b""
        self.code = None
        self.error = None
        self.stderr = b""

    def run_door(self, conn):
        env = {k: v for k, v in os.environ.items() if not k.startswith("KESTOR_COM")}
        env["KESTOR_DRIVES"] = "C=" + self.node.path
        args = dict(cwd=self.node.path, env=env, stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if self.handover == "door32":
            files = door32_sys("John Doe", comm="2", handle=str(conn.fileno()), speed="38400")
            self.node.write("BBS\\DOOR32.SYS", data=files["DOOR32.SYS"])
            self.node.write("KESTOR.CFG", ["DOOR32", "C:\\BBS"], line_end="\n")
            return subprocess.run([kestor_bin(), "KESTOR.CFG"], pass_fds=(conn.fileno(),),
                                  timeout=60, **args)
        self.node.write("BBS\\DOOR.SYS", door_sys(port="COM1:", speed="38400"), line_end="\n")
        self.node.write("KESTOR.CFG", ["GAP", "C:\\BBS"], line_end="\n")
        if self.handover == "fd":
            env["KESTOR_COM1"] = "fd:%d" % conn.fileno()
            return subprocess.run([kestor_bin(), "KESTOR.CFG"], pass_fds=(conn.fileno(),),
                                  timeout=60, **args)
        with socket.socket() as back:
            back.bind(("127.0.0.1", 0))
            back.listen(1)
            env["KESTOR_COM1"] = "connect:127.0.0.1:%d" % back.getsockname()[1]
            door = subprocess.Popen([kestor_bin(), "KESTOR.CFG"], **args)
            door_conn, _ = back.accept()
            stop = threading.Event()
            with door_conn:
                passing = threading.Thread(target=bridge, args=(conn, door_conn, stop))
                passing.start()
                _, stderr = door.communicate(timeout=60)
                passing.join(5)
                stop.set()
            return subprocess.CompletedProcess(door.args, door.returncode, None, stderr)

    def serve(self):
        try:
            conn, _ = self.listener.accept()
            with conn:
                conn.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, NAWS]) + WELCOME)
                # The client's answers to the BBS's offers, before the door.
                read_until(conn, b"", bytes([IAC, SB, NAWS]))
                time.sleep(0.2)
                conn.setblocking(False)
                try:
                    conn.recv(4096)
                except BlockingIOError:
                    pass
                conn.setblocking(True)
                done = self.run_door(conn)
                self.code = done.returncode
                self.stderr = done.stderr
                conn.sendall(BACK)
                self.after = read_until(conn, b"", self.expect)
        except Exception as error:  # reported by the test
            self.error = error


class DoorOnALinuxBbs(unittest.TestCase):
    def test_door32_sys_with_the_socket_handle(self):
        self.check_handover("door32")

    def test_door_sys_with_the_socket_as_kestor_com1(self):
        self.check_handover("fd")

    def test_the_door_calls_back_to_the_bbs(self):
        self.check_handover("connect")

    def test_a_0xff_in_the_reason_reaches_the_caller(self):
        """A reason in code page 437 may hold the byte 0xFF; the telnet
        caller gets it doubled, so his client shows it and eats nothing (the
        word after it keeps its small letter: only a blank starts a word)."""
        self.check_handover("door32", reason="Too Many\u00a0complaints")

    def test_what_follows_the_key_in_one_burst_stays_for_the_bbs(self):
        """The caller types Enter and his next menu choice at once: the Enter
        ends the door, and the BBS reads the rest."""
        for handover in ("door32", "fd"):
            with self.subTest(handover=handover):
                self.check_handover(handover, typed=b"\rnext menu choice\r", then=b"")

    def check_handover(self, handover, reason="Too Many Complaints", typed=b"\r\0", then=AFTER):
        """typed: the caller's keys at the denial screen, then: what he types
        once he is back at the BBS."""
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.LST", ["john doe=" + reason.lower()], line_end="\n")
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        expect = typed[1:].lstrip(b"\0") + then
        bbs = TestBbs(node, listener, handover, expect)
        server = threading.Thread(target=bbs.serve)
        server.start()

        caller = socket.create_connection(listener.getsockname(), timeout=20)
        self.addCleanup(caller.close)
        # The caller's client answers the BBS and gives its window size.
        caller.sendall(bytes([IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, NAWS]) + naws(80, 24))
        got = read_until(caller, b"", WELCOME)
        got = got[got.index(WELCOME) + len(WELCOME):]  # the door's bytes start here
        got = read_until(caller, got, b"< ENTER >")
        caller.sendall(naws(100, 30))  # a resize while the door waits
        time.sleep(0.5)
        self.assertIsNone(bbs.code, "the resize ended the wait")
        caller.sendall(typed)  # Enter as a telnet client sends it, or more
        got = read_until(caller, got, BACK)
        caller.sendall(then)
        server.join(60)
        self.assertIsNone(bbs.error)
        self.assertEqual(bbs.code, 0, bbs.stderr)
        self.assertTrue(node.exists("KESTOR.USR"))
        door_bytes = denial_stream("John Doe", reason)[1].replace(b"\xff", b"\xff\xff")
        self.assertEqual(got, door_bytes + BACK)
        self.assertEqual(bbs.after, expect)


if __name__ == "__main__":
    unittest.main()
