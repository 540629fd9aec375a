"""What the benchmarks share: their report lines, each figure with its
limit, ok or FAIL; a comparison of two ways measured as pairs of rounds in
one run, the ratio taken pair by pair and its median judged; and the final
verdict of the whole `make bench` run (python3 bench/report.py COMMAND ...),
which runs every benchmark even after one has missed a limit and fails at
the end if any did.
"""
import os
import statistics
import subprocess
import sys
import time

OK = "ok    "
FAIL = "FAIL  "


class Report:
    """The figures of one benchmark; status() is its exit status."""

    def __init__(self):
        self.missed = 0

    def check(self, text, good):
        """One figure with its limit, printed at once."""
        print((OK if good else FAIL) + text, flush=True)
        if not good:
            self.missed += 1
        return good

    def fail(self, text):
        """A measurement that could not be made counts as a missed limit."""
        return self.check(text, False)

    def status(self):
        return 1 if self.missed else 0


def verdict(checks):
    """Prints every (text, good) figure; the benchmark's exit status."""
    report = Report()
    for text, good in checks:
        report.check(text, good)
    return report.status()


class Pairs:
    """Two ways measured in turn, a round of each per pair, the order
    changing from pair to pair, so that a drift of the machine's speed (a
    loaded machine, the processor's clock) moves both of a pair alike."""

    def __init__(self):
        self.first, self.second, self.ratios = [], [], []

    def add(self, first, second):
        self.first.append(first)
        self.second.append(second)
        self.ratios.append(first / second if second > 0 else float("inf"))

    def __len__(self):
        return len(self.ratios)

    def ratio(self):
        return statistics.median(self.ratios)

    def spread(self):
        """The ratio's lowest and highest pair, as text."""
        return "pairs %.2f to %.2f" % (min(self.ratios), max(self.ratios))


def run_pairs(first, second, pairs, warmup=2, seconds_bound=60.0):
    """Pairs of first() and second(), each returning its figure of one
    round, warmup pairs not counted; at most pairs pairs, and no new pair
    once seconds_bound has passed."""
    measured = Pairs()
    deadline = time.monotonic() + seconds_bound
    for i in range(warmup + pairs):
        if time.monotonic() > deadline:
            break
        if i % 2 == 0:
            a, b = first(), second()
        else:
            b, a = second(), first()
        if i >= warmup:
            measured.add(a, b)
    return measured


def main(commands):
    """Runs each command (a string for the shell) in turn, passing its
    output through, and repeats at the end every command that failed and
    its FAIL lines; exit status 1 when any failed."""
    missed = []
    for command in commands:
        print("== " + command, flush=True)
        process = subprocess.Popen(command, shell=True, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT,
                                   env=dict(os.environ, PYTHONUNBUFFERED="1"))
        failed_lines = []
        for raw in process.stdout:
            line = raw.decode("utf-8", "replace")
            sys.stdout.write(line)
            sys.stdout.flush()
            if line.startswith(FAIL):
                failed_lines.append(line.rstrip("\n"))
        code = process.wait()
        if code != 0 or failed_lines:
            missed.append((command, code, failed_lines))
    print("== verdict")
    if not missed:
        print("every benchmark met its limits")
        return 0
    for command, code, lines in missed:
        print("%s (exit %d)" % (command, code))
        for line in lines:
            print("  " + line)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
