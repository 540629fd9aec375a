"""What the sysop's console costs and how quickly it answers, on the Linux
door waiting at the denial screen with a caller on a socket pair:

- a watcher at rest (`kestor --watch` on a pseudo-terminal of its own)
  beside the waiting door, over the same ten seconds: the door's wake-ups a
  second (at most 20) and its share of a core (under 0.1%), as for a door
  without watchers, and the watcher's wake-ups (at most 20 a second) and
  share of a core (under 0.1%);
- a watcher's key to the updated screen: the Home key, which turns the
  status line's page, sent by a watcher that speaks the console's messages,
  until the screen with the other page arrives; the median of 200 rounds
  within 10 ms.

Times and counts come from /proc. Exit status 0 when every limit holds.
"""
import os
import pty
import shutil
import socket
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import console  # noqa: E402
from hostrun import HostDoor, kestor_bin  # noqa: E402
from idle_cpu import cpu_seconds, wakeups  # noqa: E402
from node import Node, door_sys  # noqa: E402
from report import verdict  # noqa: E402

SECONDS = 10.0
SETTLE_SECONDS = 1.0
WAKE_LIMIT = 20.0
CPU_LIMIT = 0.001
ROUNDS = 200
LATENCY_LIMIT_MS = 10.0
HOME = b"\x00\x47"


def start_door(node, directory):
    node.write("KESTOR.CFG", ["GAP", "C:\\"])
    node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="38400"))
    node.write("KESTOR.LST", ["john doe=waiting"])
    caller, door_end = socket.socketpair()
    door = HostDoor(node.path, ["KESTOR.CFG"], pass_fds=(door_end.fileno(),),
                    env={"KESTOR_DRIVES": "C=" + node.path, "KESTOR_CONSOLE": directory,
                         "KESTOR_COM1": "fd:%d" % door_end.fileno()})
    door_end.close()
    received = b""
    deadline = time.monotonic() + 30
    while b"< ENTER >" not in received:
        if time.monotonic() > deadline:
            raise SystemExit("FAIL  the door never showed the denial screen")
        received += caller.recv(65536)
    path = console.socket_path(directory)
    console.wait_for_socket(path)
    return door, caller, path


def watcher_at_rest(door, path):
    """The real watcher on a pseudo-terminal, attached and left alone."""
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execv(kestor_bin(), [kestor_bin(), "--watch", path])
    shown = b""
    deadline = time.monotonic() + 30
    while b"ENTER" not in shown:
        if time.monotonic() > deadline:
            raise SystemExit("FAIL  the watcher never showed the door's screen")
        shown += os.read(master, 65536)
    time.sleep(SETTLE_SECONDS)
    pids = {"door": door.process.pid, "watcher": pid}
    cpu0 = {k: cpu_seconds(p) for k, p in pids.items()}
    wake0 = {k: wakeups(p) for k, p in pids.items()}
    start = time.monotonic()
    time.sleep(SECONDS)
    elapsed = time.monotonic() - start
    results = {k: ((cpu_seconds(p) - cpu0[k]) / elapsed, (wakeups(p) - wake0[k]) / elapsed)
               for k, p in pids.items()}
    os.write(master, b"\x1d")  # the detach key
    os.waitpid(pid, 0)
    os.close(master)
    return results


def key_latencies(path):
    watcher = console.Watcher(path)
    watcher.wait(lambda w: w.screen is not None, "the first screen")
    times = []
    for _ in range(ROUNDS):
        before = watcher.screen[24 * 160:]
        start = time.perf_counter()
        watcher.keys(HOME)
        watcher.wait(lambda w, b=before: w.screen[24 * 160:] != b, "the status line's other page")
        times.append((time.perf_counter() - start) * 1000)
    watcher.close()
    return times


def main():
    directory = tempfile.mkdtemp(prefix="kestor-bench-console-")
    node = Node()
    door = None
    try:
        door, caller, path = start_door(node, os.path.join(directory, "console"))
        rest = watcher_at_rest(door, path)
        times = key_latencies(path)
    finally:
        if door is not None and door.process.poll() is None:
            door.process.kill()
            door.finish()
        node.close()
        shutil.rmtree(directory, ignore_errors=True)

    median = statistics.median(times)
    checks = []
    for who, label in (("door", "the door with a watcher at rest"),
                       ("watcher", "the watcher at rest")):
        share, wakes = rest[who]
        checks.append(("%s: %.1f wake-ups a second (limit %.0f)" % (label, wakes, WAKE_LIMIT),
                       wakes <= WAKE_LIMIT))
        checks.append(("%s: %.3f%% of a core (limit %.1f%%)" % (label, share * 100,
                                                               CPU_LIMIT * 100),
                       share < CPU_LIMIT))
    checks.append(("a watcher's key to the updated screen: median %.2f ms, at most %.2f ms over"
                   " %d rounds (limit %.0f ms median)" % (median, max(times), ROUNDS,
                                                         LATENCY_LIMIT_MS),
                   median <= LATENCY_LIMIT_MS))
    return verdict(checks)


if __name__ == "__main__":
    sys.exit(main())
