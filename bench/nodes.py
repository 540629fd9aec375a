"""How many nodes one machine carries: 200 Linux doors at once, each in a
node of its own with a caller on a socket pair who is on the lock list, all
waiting at the denial screen for the caller's Enter, each serving its
sysop's console on a socket of its own. Over the same 62
seconds their CPU time together must stay under 0.5% of a core, and the
memory of each (its proportional set size, from /proc/PID/smaps_rollup)
under 1 MB. A waiting door sleeps until its next minute mark or the next
minute of the caller's time, so it wakes about twice a minute; the time
covers the first of both for every door, and so shows what a minute of
waiting costs. The start is bounded in time, and every door is ended and every
node removed however the run goes. Exit status 0 when both limits hold.
"""
import os
import select
import signal
import socket
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from hostrun import kestor_bin  # noqa: E402
from node import Node, door_sys  # noqa: E402
from report import verdict  # noqa: E402

DOORS = 200
SECONDS = 62.0
START_SECONDS = 120.0
SETTLE_SECONDS = 1.0
CPU_LIMIT = 0.005
PSS_LIMIT_KB = 1024
PROMPT = b"< ENTER >"


def cpu_seconds(pid):
    """CPU time of all the process's threads, to the nanosecond."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def pss_kb(pid):
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise SystemExit("no Pss in /proc/%d/smaps_rollup" % pid)


def start_door(keyboard, number, consoles):
    """Node number's directory, whose caller is listed, and the door in it
    with the caller on a socket pair and its console in consoles; the
    keyboard is one pipe that all the doors share and nobody writes, so
    that their key waits go on."""
    node = Node()
    node.write("KESTOR.CFG", ["GAP", "C:\\"])
    node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="19200", node=number))
    node.write("KESTOR.LST", ["john doe=waiting"])
    door_end, caller_end = socket.socketpair()
    env = dict(os.environ, KESTOR_DRIVES="C=" + node.path, KESTOR_CONSOLE=consoles,
               KESTOR_COM1="fd:%d" % door_end.fileno())
    env.pop("KESTOR_VIDEO_DUMP", None)
    door = subprocess.Popen([kestor_bin(), "KESTOR.CFG"], cwd=node.path, stdin=keyboard,
                            stdout=subprocess.DEVNULL, env=env, pass_fds=(door_end.fileno(),))
    door_end.close()
    caller_end.setblocking(False)
    return node, door, caller_end


def wait_for_prompts(callers, deadline):
    """Reads what the doors send until every caller has seen the prompt."""
    received = {caller: b"" for caller in callers}
    waiting = set(callers)
    while waiting:
        left = deadline - time.monotonic()
        if left <= 0:
            raise SystemExit("FAIL  %d of %d doors never showed the denial screen's prompt"
                             % (len(waiting), len(callers)))
        readable, _, _ = select.select(list(waiting), [], [], min(left, 1.0))
        for caller in readable:
            data = caller.recv(65536)
            if not data:
                raise SystemExit("FAIL  a door hung up before its prompt")
            received[caller] += data
            if PROMPT in received[caller]:
                waiting.discard(caller)


def main():
    keyboard_read, keyboard_write = os.pipe()
    runs = []
    scratch = tempfile.mkdtemp(prefix="kestor-bench-nodes-")
    consoles = os.path.join(scratch, "console")
    try:
        deadline = time.monotonic() + START_SECONDS
        for number in range(1, DOORS + 1):
            runs.append(start_door(keyboard_read, number, consoles))
            if time.monotonic() > deadline:
                raise SystemExit("FAIL  the doors did not start within %.0f s" % START_SECONDS)
        wait_for_prompts([caller for _, _, caller in runs], deadline)
        time.sleep(SETTLE_SECONDS)
        pids = [door.pid for _, door, _ in runs]
        cpu0 = sum(cpu_seconds(pid) for pid in pids)
        start = time.monotonic()
        time.sleep(SECONDS)
        elapsed = time.monotonic() - start
        cpu = sum(cpu_seconds(pid) for pid in pids) - cpu0
        pss = [pss_kb(pid) for pid in pids]
        alive = sum(door.poll() is None for _, door, _ in runs)
        served = len(os.listdir(consoles))
    finally:
        for _, door, _ in runs:
            if door.poll() is None:
                door.send_signal(signal.SIGKILL)
        for node, door, caller in runs:
            door.wait()
            caller.close()
            node.close()
        os.close(keyboard_read)
        os.close(keyboard_write)
        shutil.rmtree(scratch, ignore_errors=True)

    share = cpu / elapsed
    checks = [
        ("%d of %d doors still waiting at the end" % (alive, DOORS), alive == DOORS),
        ("%d of %d doors serving their consoles" % (served, DOORS), served == DOORS),
        ("%d doors waiting: %.4f s of CPU in %.2f s together = %.3f%% of a core, %.4f%% each"
         " (limit %.1f%% together)" % (DOORS, cpu, elapsed, share * 100, share * 100 / DOORS,
                                       CPU_LIMIT * 100), share < CPU_LIMIT),
        ("memory (PSS) of each: %.2f MB on average, %.2f MB at most (limit %.2f MB)"
         % (sum(pss) / len(pss) / 1024, max(pss) / 1024, PSS_LIMIT_KB / 1024),
         max(pss) < PSS_LIMIT_KB),
    ]
    return verdict(checks)


if __name__ == "__main__":
    sys.exit(main())
