"""How much of one core the Linux door uses while it waits at the denial
screen: the program runs headless with its keyboard held open, and its CPU
time over five seconds of waiting is read from /proc. It must stay under 2%."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from hostrun import HostDoor  # noqa: E402
from node import Node, door_sys  # noqa: E402

SECONDS = 5.0
LIMIT = 0.02


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    node = Node()
    try:
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name="John Doe"))
        node.write("KESTOR.LST", ["john doe=waiting"])
        door = HostDoor(node.path, ["KESTOR.CFG"], env={"KESTOR_DRIVES": "C=" + node.path})
        deadline = time.monotonic() + 10
        while not node.exists("KESTOR.USR"):
            if time.monotonic() > deadline:
                raise SystemExit("the door never reached its wait")
            time.sleep(0.02)
        time.sleep(0.2)
        before, start = cpu_seconds(door.process.pid), time.monotonic()
        time.sleep(SECONDS)
        used, elapsed = cpu_seconds(door.process.pid) - before, time.monotonic() - start
        door.keys(b"\r")
        door.finish()
    finally:
        node.close()
    share = used / elapsed
    print(f"idle door: {used:.3f} s of CPU in {elapsed:.2f} s = {share * 100:.2f}% of one core "
          f"(limit {LIMIT * 100:.0f}%)")
    return 0 if share < LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
