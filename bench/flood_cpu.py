"""What a hostile caller costs the Linux door's machine: the door's share of
a core while its caller streams input that is no key without end (IAC NOP,
IAC AYT, XON, a subnegotiation that never ends; he reads what the door
answers), and while he types into the sysop's chat but never reads, so that
the door waits inside its sends. Each under 5% of a core, measured over
five seconds once the stream has filled what the door holds for it.

Times come from /proc. Exit status 0 when every limit holds.
"""
import os
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from hostrun import FLOODS, HostDoor, StreamingCaller  # noqa: E402
from idle_cpu import cpu_seconds, wait_for  # noqa: E402
from node import Node, door_sys, host_keys  # noqa: E402
from report import verdict  # noqa: E402

SECONDS = 5.0
CPU_LIMIT = 0.05
# The stream settles first: the connection and what the door holds fill.
SETTLE_SECONDS = 2.0
OPEN_CHAT = host_keys("!44")


def listed_node():
    node = Node()
    node.write("KESTOR.CFG", ["GAP", "C:\\"])
    node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="19200"))
    node.write("KESTOR.LST", ["john doe=x"])
    return node


def measure(unit, head=b"", read=True, chat=False):
    """The door's share of a core while a caller streams unit after head."""
    node = listed_node()
    caller, door_end = socket.socketpair()
    if chat:
        door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
    door = HostDoor(node.path, ["KESTOR.CFG"], pass_fds=(door_end.fileno(),),
                    env={"KESTOR_DRIVES": "C=" + node.path,
                         "KESTOR_COM1": "fd:%d" % door_end.fileno()})
    door_end.close()
    stream = StreamingCaller(caller, unit, head, read)
    try:
        wait_for(lambda: node.exists("KESTOR.USR"), "the Linux door's wait")
        if chat:
            door.keys(OPEN_CHAT)
        stream.start()
        time.sleep(SETTLE_SECONDS)
        before, started = cpu_seconds(door.process.pid), time.monotonic()
        time.sleep(SECONDS)
        used = cpu_seconds(door.process.pid) - before
        share = used / (time.monotonic() - started)
        if door.process.poll() is not None:
            raise AssertionError("the door ended during the stream")
        return share
    finally:
        stream.stop()
        if door.process.poll() is None:
            door.process.send_signal(signal.SIGTERM)
        door.finish(timeout=10)
        caller.close()
        node.close()


def main():
    checks = []
    for what, head, unit in FLOODS:
        share = measure(unit, head)
        checks.append(("Linux door, caller streams %s: %.2f%% of a core (limit %.0f%%)"
                       % (what, share * 100, CPU_LIMIT * 100), share < CPU_LIMIT))
    share = measure(b"hello there ", read=False, chat=True)
    checks.append(("Linux door, caller types into the chat and never reads: %.2f%% of a core"
                   " (limit %.0f%%)" % (share * 100, CPU_LIMIT * 100), share < CPU_LIMIT))
    return verdict(checks)


if __name__ == "__main__":
    sys.exit(main())
