"""The Linux program as a native door of a Linux BBS: a small test BBS takes
a telnet caller, negotiates with him, writes DOOR32.SYS with comm type 2 and
the accepted socket's handle, runs the door on that inherited socket (no
KESTOR_COMn), and has the caller back afterwards on the same connection.
Nothing is lost either way: the caller gets the BBS's bytes, the door's
whole denial screen and the BBS's bytes again, in order; the BBS gets what
the caller types after the door."""
import os
import socket
import subprocess
import threading
import time
import unittest

from dropfiles import door32_sys
from hostrun import kestor_bin
from node import Node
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


class TestBbs:
    """Takes one caller, runs the door for him, and takes him back."""

    def __init__(self, node, listener, env=None):
        self.node = node
        self.listener = listener
        self.env = env or {}
        self.after = b""
        self.code = None
        self.error = None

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
                files = door32_sys("John Doe", comm="2", handle=str(conn.fileno()),
                                   speed="38400")
                self.node.write("BBS\\DOOR32.SYS", data=files["DOOR32.SYS"])
                env = {k: v for k, v in os.environ.items() if not k.startswith("KESTOR_COM")}
                env.update({"KESTOR_DRIVES": "C=" + self.node.path})
                env.update(self.env)
                done = subprocess.run([kestor_bin(), "KESTOR.CFG"], cwd=self.node.path, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, pass_fds=(conn.fileno(),),
                                      timeout=60)
                self.code = done.returncode
                self.stderr = done.stderr
                conn.sendall(BACK)
                self.after = read_until(conn, b"", AFTER)
        except Exception as error:  # reported by the test
            self.error = error


class DoorOnALinuxBbs(unittest.TestCase):
    def test_the_bbs_hands_its_socket_over_with_door32_sys(self):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["DOOR32", "C:\\BBS"], line_end="\n")
        node.write("KESTOR.LST", ["john doe=too many complaints"], line_end="\n")
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        bbs = TestBbs(node, listener)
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
        caller.sendall(b"\r\0")  # Enter, as a telnet client sends it
        got = read_until(caller, got, BACK)
        caller.sendall(AFTER)
        server.join(60)
        self.assertIsNone(bbs.error)
        self.assertEqual(bbs.code, 0, bbs.stderr)
        self.assertTrue(node.exists("KESTOR.USR"))
        self.assertEqual(got, denial_stream("John Doe", "Too Many Complaints")[1] + BACK)
        self.assertEqual(bbs.after, AFTER)


if __name__ == "__main__":
    unittest.main()
