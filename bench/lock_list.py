"""What the Linux door's lock decision costs on a long list: the door run in
a node whose KESTOR.LST has many entries, none of them the caller's, so that
it reads the whole list and ends. On 100,000 lines it is held against `cat`
of the same file, on 1,000,000 lines against `grep -F -x -q` of the caller's
name in it (a program that only looks for a whole line, as the door does).

Each is a whole process, started and reaped here; the door and its yardstick
run in turn, a round of each per pair, the order changing from pair to pair
(report.run_pairs), so that a drift of the machine's speed moves both of a
pair alike; the ratio is taken pair by pair and its median is judged. Each
figure is bounded in pairs and in time. Exit status 0 when every limit
holds.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from hostrun import kestor_bin  # noqa: E402
from node import Node, door_sys  # noqa: E402
from report import Report, run_pairs  # noqa: E402

CALLER = "John Doe"
# Lines in the list, the yardstick, the limit of the ratio, pairs at most.
FIGURES = (
    (100_000, "cat", 3.0, 101),
    (1_000_000, "grep -F -x -q", 1.0, 41),
)
WARMUP = 2
SECONDS_BOUND = 60.0
MIN_PAIRS = 5


def list_lines(count):
    """Entries of several lengths, a fifth of them as long as the caller's
    name, so that those are compared in full."""
    for i in range(count):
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


class DoorFailed(Exception):
    pass


def yardstick(name, listed):
    """The command line of the yardstick named in FIGURES."""
    if name == "cat":
        return ["/bin/cat", listed]
    return ["/bin/grep", "-F", "-x", "-q", CALLER, listed]


def measure(report, lines, against, limit, pairs):
    """One figure: the door on a list of lines entries against the
    yardstick, as the median of paired rounds."""
    node = Node()
    try:
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name=CALLER))
        node.write("KESTOR.LST", list_lines(lines))
        listed = os.path.join(node.path, "KESTOR.LST")
        env = dict(os.environ, KESTOR_DRIVES="C=" + node.path)
        env.pop("KESTOR_VIDEO_DUMP", None)
        door = [kestor_bin(), "KESTOR.CFG"]
        other = yardstick(against, listed)

        def door_round():
            seconds, code = run_once(door, node.path, env)
            if code != 0 or node.exists("KESTOR.USR"):
                raise DoorFailed("the door did not pass the caller (exit %d)" % code)
            return seconds

        def other_round():
            seconds, code = run_once(other, node.path, env)
            if code not in (0, 1):
                raise DoorFailed("%s ended with %d" % (against, code))
            return seconds

        measured = run_pairs(door_round, other_round, pairs, WARMUP, SECONDS_BOUND)
    except DoorFailed as failure:
        return report.fail("lock decision on %d lines: %s" % (lines, failure))
    finally:
        node.close()
    if len(measured) < MIN_PAIRS:
        return report.fail("lock decision on %d lines: only %d pairs ran within %.0f s"
                           % (lines, len(measured), SECONDS_BOUND))
    ratio = measured.ratio()
    return report.check(
        "lock decision on %d lines: %.2f ms, %s %.2f ms (medians of %d pairs):"
        " %.2f times %s (%s; limit %.1f)"
        % (lines, statistics.median(measured.first) * 1000, against,
           statistics.median(measured.second) * 1000, len(measured), ratio, against,
           measured.spread(), limit),
        ratio <= limit)


def main():
    report = Report()
    for lines, against, limit, pairs in FIGURES:
        measure(report, lines, against, limit, pairs)
    return report.status()


if __name__ == "__main__":
    sys.exit(main())
