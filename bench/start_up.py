"""How soon the Linux door answers: from its spawn to the caller's first
byte on his end of a socket pair, for a listed caller (the denial screen)
and for one who is not listed (the screen cleared as the door passes him),
against bench/first_byte.c, a C program that reads the same files and sends
the same bytes (built here with the system's C compiler, linked as it links
by default). The door is let run to its end after each round, the listed
caller pressing Enter at its screen.

Each pair runs the door and the C program in turn, the order changing from
pair to pair; the ratio is taken pair by pair and its median must be at
most 1.5 for each caller. Exit status 0 when both limits hold.
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from hostrun import kestor_bin  # noqa: E402
from node import Node, door_sys  # noqa: E402
from report import Report, run_pairs  # noqa: E402

RATIO_LIMIT = 1.5
PAIRS = 101
WARMUP = 5
SECONDS_BOUND = 60.0
DEADLINE = 10.0
COM1_FD = 3
PROMPT = b"< ENTER >"


def build_c_program(directory):
    program = os.path.join(directory, "first_byte")
    subprocess.run([os.environ.get("CC", "cc"), "-O2", "-o", program,
                    os.path.join(HERE, "first_byte.c")], check=True)
    return program


def spawn(argv, cwd, env, line=None):
    """argv started in cwd, its input and output /dev/null, line (a socket)
    as descriptor COM1_FD. posix_spawn takes no directory before Python
    3.13, so this process stands in cwd for the moment of the spawn."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    if line is not None:
        actions.append((os.POSIX_SPAWN_DUP2, line.fileno(), COM1_FD))
    here = os.getcwd()
    os.chdir(cwd)
    try:
        return os.posix_spawn(argv[0], argv, env, file_actions=actions)
    finally:
        os.chdir(here)


def reap(pid, what):
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise SystemExit("FAIL  %s ended with %d" % (what, code))


def receive(caller, until, what):
    """What the caller gets until until is in it (when until is b"", until
    the door's end closes)."""
    got = b""
    deadline = time.monotonic() + DEADLINE
    while not until or until not in got:
        if not select.select([caller], [], [], max(0.0, deadline - time.monotonic()))[0]:
            raise SystemExit("FAIL  %s: the caller got %r" % (what, got[-80:]))
        data = caller.recv(65536)
        if not data:
            break
        got += data
    return got


class Rounds:
    """Rounds in one node: the seconds from the spawn to the caller's first
    byte. The door is then ended by the caller's Enter where it shows its
    screen, or ends by itself, and the marker is removed for the next
    round."""

    def __init__(self, node, env, prompt):
        self.node, self.env, self.prompt = node, env, prompt

    def round(self, argv, is_door):
        caller, line = socket.socketpair()
        try:
            start = time.perf_counter()
            pid = spawn(argv, self.node.path, self.env, line)
            line.close()
            select.select([caller], [], [], DEADLINE)
            seconds = time.perf_counter() - start
            sent = receive(caller, self.prompt, argv[0])
            if is_door and self.prompt:
                caller.sendall(b"\r")
            while caller.recv(65536):
                pass
        finally:
            caller.close()
        reap(pid, argv[0])
        marker = os.path.join(self.node.path, "KESTOR.USR")
        if os.path.exists(marker) != bool(self.prompt):
            raise SystemExit("FAIL  %s left the marker for a caller who is%s listed"
                             % (argv[0], "" if self.prompt else " not"))
        if self.prompt:
            os.unlink(marker)
        if not sent or self.prompt not in sent:
            raise SystemExit("FAIL  %s sent %r" % (argv[0], sent[-80:]))
        return seconds, sent


def main():
    work = tempfile.mkdtemp(prefix="kestor-bench-start-")
    report = Report()
    nodes = []
    try:
        c_program = build_c_program(work)
        listed, unlisted = Node(), Node()
        nodes += [listed, unlisted]
        for node, lines in ((listed, ["john doe=listed for the benchmark"]),
                            (unlisted, ["jane roe=listed for the benchmark"])):
            node.write("KESTOR.CFG", ["GAP", "C:\\"])
            node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="38400"))
            node.write("KESTOR.LST", lines)
        env = {k: v for k, v in os.environ.items() if not k.startswith("KESTOR_")}
        env["KESTOR_COM1"] = "fd:%d" % COM1_FD
        env["KESTOR_CONSOLE"] = os.path.join(work, "console")
        door = [kestor_bin(), "KESTOR.CFG"]

        for node, what, prompt in ((listed, "listed caller", PROMPT),
                                   (unlisted, "caller not listed", b"")):
            rounds = Rounds(node, dict(env, KESTOR_DRIVES="C=" + node.path), prompt)
            _, sent = rounds.round(door, True)
            screen = os.path.join(work, "SCREEN")
            with open(screen, "wb") as f:
                f.write(sent[:sent.index(prompt) + len(prompt)] if prompt else sent)
            c_program_run = [c_program, screen, str(COM1_FD)]
            pairs = run_pairs(lambda: rounds.round(door, True)[0],
                              lambda: rounds.round(c_program_run, False)[0],
                              PAIRS, WARMUP, SECONDS_BOUND)
            judge(report, what + ", start to the first byte", pairs)
    finally:
        for node in nodes:
            node.close()
        shutil.rmtree(work, ignore_errors=True)
    return report.status()


def judge(report, what, pairs):
    if len(pairs) < 5:
        report.fail("%s: only %d pairs ran within %.0f s" % (what, len(pairs), SECONDS_BOUND))
        return
    ratio = pairs.ratio()
    first = sorted(pairs.first)[len(pairs) // 2]
    second = sorted(pairs.second)[len(pairs) // 2]
    report.check("%s: the door %.2f ms, the C program %.2f ms (medians of %d pairs): %.2f times"
                 " the C program (%s; limit %.1f)"
                 % (what, first * 1000, second * 1000, len(pairs), ratio, pairs.spread(),
                    RATIO_LIMIT), ratio <= RATIO_LIMIT)


if __name__ == "__main__":
    sys.exit(main())
