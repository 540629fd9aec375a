"""What the Linux door's lock decision costs on a long list: the door run in
a node whose KESTOR.LST has 100,000 entries, none of them the caller's, so
that it reads the whole list and ends; against `cat` of the same file.

Both are whole processes, started and reaped here in turn (door, cat,
door, cat ...), so that a drift of the machine's speed moves both of a
pair; the ratio is taken pair by pair and its median must be at most 5.
The run is bounded in pairs and in time. Exit status 0 when the limit
holds.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from hostrun import kestor_bin  # noqa: E402
from node import Node, door_sys  # noqa: E402
from report import verdict  # noqa: E402

LINES = 100_000
RATIO_LIMIT = 5.0
WARMUP = 2
PAIRS = 101
SECONDS_BOUND = 60.0
CALLER = "John Doe"


def list_lines():
    """Entries of several lengths, a fifth of them as long as the caller's
    name, so that those are compared in full."""
    for i in range(LINES):
        if i % 5 == 0:
            yield "jo%06d=same length as the caller" % i
        else:
            yield "caller number %d=listed for the benchmark, entry %d" % (i, i)


def run_once(argv, cwd, env):
    """Wall seconds of one process in cwd from its start to its reaping, and
    its exit status; its input is empty and its output goes to /dev/null.
    posix_spawn takes no directory before Python 3.13, so this process
    stands in cwd for the moment of the spawn."""
    here = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=[
            (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
        ])
    finally:
        os.chdir(here)
    _, status = os.waitpid(pid, 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status)


def main():
    node = Node()
    try:
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name=CALLER))
        node.write("KESTOR.LST", list_lines())
        listed = os.path.join(node.path, "KESTOR.LST")
        env = dict(os.environ, KESTOR_DRIVES="C=" + node.path)
        env.pop("KESTOR_VIDEO_DUMP", None)
        door = [kestor_bin(), "KESTOR.CFG"]
        cat = ["/bin/cat", listed]
        deadline = time.monotonic() + SECONDS_BOUND
        ratios, door_times, cat_times = [], [], []
        for i in range(WARMUP + PAIRS):
            if time.monotonic() > deadline:
                break
            door_seconds, code = run_once(door, node.path, env)
            if code != 0 or node.exists("KESTOR.USR"):
                print("FAIL  the door did not pass the caller (exit %d)" % code)
                return 1
            cat_seconds, _ = run_once(cat, node.path, env)
            if i >= WARMUP:
                door_times.append(door_seconds)
                cat_times.append(cat_seconds)
                ratios.append(door_seconds / cat_seconds)
    finally:
        node.close()
    if len(ratios) < 5:
        print("FAIL  only %d pairs ran within %.0f s" % (len(ratios), SECONDS_BOUND))
        return 1
    ratio = statistics.median(ratios)
    return verdict([(
        "lock decision on %d lines: %.2f ms, cat %.2f ms (medians of %d pairs):"
        " %.2f times cat (pairs %.2f to %.2f; limit %.1f)"
        % (LINES, statistics.median(door_times) * 1000, statistics.median(cat_times) * 1000,
           len(ratios), ratio, min(ratios), max(ratios), RATIO_LIMIT),
        ratio <= RATIO_LIMIT)])


if __name__ == "__main__":
    sys.exit(main())
