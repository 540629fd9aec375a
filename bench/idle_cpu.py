"""What a door waiting at the denial screen costs its machine, and what a
sysop's chat in which nobody types costs, everything measured side by side
over the same ten seconds:

- the Linux door (headless, its keyboard held open): its wake-ups a second,
  counted as voluntary context switches, at most 20; its share of a core,
  under 0.1%;
- the Linux door in a quiet chat (F10 at the denial screen) with a caller
  on a socket: under 1% of a core;
- KESTOR.COM under DOSBox at cycles=max: the DOSBox process's CPU time
  against the same DOSBox running HALTPOLL.COM, which polls the keyboard and
  halts between polls; at most 1.5 times as much, at the denial screen and
  in a quiet chat alike;
- KESTOR.COM with KESTOR_IDLE=spin: the plain poll, which must cost clearly
  more than the halting door (it spins as before);
- both doors while a caller holds their output with XOFF (on Linux a paced
  line at 2400 bits per second, so that the XOFF comes while the denial
  screen goes out): the send waits give their time away as the key wait
  does, the Linux door under 0.5% of a core, KESTOR.COM at most 1.5 times
  HALTPOLL.COM.

Each ratio of two processes is taken second by second over the ten
seconds, and its median judged, so that a moment of load elsewhere on the
machine does not decide it. Times and counts come from /proc. Exit status 0
when every limit holds.
"""
import glob
import os
import select
import signal
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import dosbox  # noqa: E402
from caller import connect_with_retry, free_port, socket_pair  # noqa: E402
from hostrun import HostDoor  # noqa: E402
from node import Node, door_sys, host_keys  # noqa: E402
from report import verdict  # noqa: E402

SECONDS = 10.0
# The ratios are medians of this many rounds of the time.
ROUNDS = 10
WAKE_LIMIT = 20.0
HOST_CPU_LIMIT = 0.001
HOST_CHAT_CPU_LIMIT = 0.01
# A send the caller holds looks at the clock at every tick.
HELD_CPU_LIMIT = 0.005
DOSBOX_RATIO_LIMIT = 1.5
# The spinning door costs this many times the halting one at least.
SPIN_RATIO_FLOOR = 5.0
START_SECONDS = 60
# DOSBox and the program inside settle before the measurement starts.
SETTLE_SECONDS = 1.0
# F10, which opens the chat, in the DOS key queue's syntax.
OPEN_CHAT = "!44"
CHAT_TITLE = b" Chat Mode "


def tasks(pid):
    return glob.glob("/proc/%d/task/*" % pid)


def cpu_seconds(pid):
    """CPU time of all the process's threads, to the nanosecond."""
    total = 0
    for task in tasks(pid):
        with open(task + "/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9


def wakeups(pid):
    """Voluntary context switches of all the process's threads."""
    total = 0
    for task in tasks(pid):
        with open(task + "/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    total += int(line.split()[1])
    return total


def denial_node(port="COM0:", speed="0"):
    node = Node()
    node.write("KESTOR.CFG", ["GAP", "C:\\"])
    node.write("DOOR.SYS", door_sys(name="John Doe", port=port, speed=speed))
    node.write("KESTOR.LST", ["john doe=waiting"])
    return node


class HostChat(threading.Thread):
    """The Linux door with a caller on a socket, in a chat that the sysop
    opens at the denial screen; ready once the caller sees the chat's
    divider. The caller reads all the door sends and types nothing."""

    def __init__(self, node):
        super().__init__(daemon=True)
        door_end, self.caller_end = socket_pair()
        self.door = HostDoor(node.path, ["KESTOR.CFG"],
                             env={"KESTOR_DRIVES": "C=" + node.path,
                                  "KESTOR_COM1": "fd:%d" % door_end.fileno()},
                             pass_fds=(door_end.fileno(),))
        door_end.close()
        self.received = b""
        self.opened = False

    def run(self):
        self.caller_end.settimeout(None)
        while True:
            try:
                data = self.caller_end.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.received += data
            if b"< ENTER >" in self.received and not self.opened:
                self.opened = True
                self.door.keys(host_keys(OPEN_CHAT))

    def ready(self):
        return CHAT_TITLE in self.received

    def stop(self):
        """The sysop's Escape ends the chat, the caller's Enter the door."""
        self.door.keys(host_keys("^"))
        self.caller_end.sendall(b"\r")
        self.door.finish(keep_input=True)
        self.caller_end.close()
        self.join(10)
class HoldingCaller(threading.Thread):
    """Sends XOFF once the door's first bytes have come and never XON, then
    reads on until the connection ends; held once the XOFF is out."""

    def __init__(self, connect):
        super().__init__(daemon=True)
        self.connect = connect
        self.held = threading.Event()

    def run(self):
        try:
            sock = self.connect()
        except OSError:
            return
        with sock:
            try:
                if not select.select([sock], [], [], START_SECONDS)[0]:
                    return
                sock.recv(4096)
                sock.sendall(b"\x13")
                self.held.set()
                while sock.recv(4096):
                    pass
            except OSError:
                pass


def wait_for(test, what):
    deadline = time.monotonic() + START_SECONDS
    while not test():
        if time.monotonic() > deadline:
            raise SystemExit("%s never happened" % what)
        time.sleep(0.02)


class DosBoxRun(threading.Thread):
    """A DOSBox session that runs one program in a node until it is killed;
    ready once the program waits (marker, when it leaves one, or simply
    started)."""

    def __init__(self, node, program, args="", env=None, marker=None, keys="", caller=None):
        super().__init__(daemon=True)
        self.node, self.program, self.marker = node, program, marker
        self.batch = dosbox.build_batch(program, args, keys, env)
        # A caller on COM1's null modem; the modem line settles first, so
        # that the door's first bytes find the connection made.
        self.caller, self.extra_conf, self.tools = caller, "", dosbox.TOOLS
        if caller is not None:
            port = free_port()
            caller.connect = lambda: connect_with_retry(port)
            self.extra_conf = "[serial]\nserial1=nullmodem port:%d usedtr:1 txdelay:0\n" % port
            self.batch = self.batch.replace("cls\r\n", "cls\r\nDTR 1\r\n", 1)
            self.tools += ("DTR.COM",)
        self.proc = None
        self.error = None
        self.started_at = None

    def _on_start(self, proc):
        self.proc = proc
        self.started_at = time.monotonic()

    def run(self):
        try:
            dosbox.run_session(self.node.path, self.batch, (self.program,) + self.tools,
                               extra_conf=self.extra_conf,
                               callers=[self.caller] if self.caller else [],
                               timeout=START_SECONDS + SECONDS * 3, started=self._on_start)
        except dosbox.DosBoxError as e:
            self.error = e

    def ready(self):
        if self.proc is None:
            return False
        if self.caller is not None:
            return self.caller.held.is_set()
        if self.marker is not None:
            return self.node.exists(self.marker)
        return time.monotonic() - self.started_at > SETTLE_SECONDS

    def stop(self):
        if self.proc is not None:
            self.proc.kill()
        self.join(30)


def main():
    nodes = [denial_node() for _ in range(5)] + [denial_node("COM1:", "2400") for _ in range(2)]
    host_node, door_node, chat_node, spin_node, reference_node, held_node, held_host_node = nodes
    host_chat_node = denial_node(port="COM1:", speed="19200")
    nodes.append(host_chat_node)
    runs = {
        "door": DosBoxRun(door_node, dosbox.DOOR, "KESTOR.CFG", marker="KESTOR.USR"),
        # F10 waits in the keyboard buffer: the denial screen's wait takes it
        # and the chat opens right after the marker is made.
        "chat": DosBoxRun(chat_node, dosbox.DOOR, "KESTOR.CFG", marker="KESTOR.USR",
                          keys=OPEN_CHAT),
        "spin": DosBoxRun(spin_node, dosbox.DOOR, "KESTOR.CFG", env={"KESTOR_IDLE": "spin"},
                          marker="KESTOR.USR"),
        "halt": DosBoxRun(reference_node, "HALTPOLL.COM"),
        "held": DosBoxRun(held_node, dosbox.DOOR, "KESTOR.CFG",
                          caller=HoldingCaller(None)),
    }
    host = host_chat = held_host = None
    try:
        for run in runs.values():
            run.start()
        host = HostDoor(host_node.path, ["KESTOR.CFG"],
                        env={"KESTOR_DRIVES": "C=" + host_node.path})
        host_chat = HostChat(host_chat_node)
        host_chat.start()
        wait_for(lambda: host_node.exists("KESTOR.USR"), "the Linux door's wait")
        wait_for(host_chat.ready, "the Linux door's chat")
        held_caller_end, held_door_end = socket.socketpair()
        held_caller = HoldingCaller(lambda: held_caller_end)
        held_caller.start()
        held_host = HostDoor(held_host_node.path, ["KESTOR.CFG"],
                             pass_fds=(held_door_end.fileno(),),
                             env={"KESTOR_DRIVES": "C=" + held_host_node.path,
                                  "KESTOR_COM1": "fd:%d paced" % held_door_end.fileno()})
        held_door_end.close()
        wait_for(held_caller.held.is_set, "the held Linux door's first bytes")
        for name, run in runs.items():
            wait_for(run.ready, "the wait of DOSBox run '%s'" % name)
        time.sleep(SETTLE_SECONDS)

        pids = {name: run.proc.pid for name, run in runs.items()}
        pids["host"] = host.process.pid
        pids["host chat"] = host_chat.door.process.pid
        pids["held host"] = held_host.process.pid
        # The whole time in rounds: every process's CPU time at each
        # round's end, so that each ratio is taken round by round.
        rounds = []
        last = {name: cpu_seconds(pid) for name, pid in pids.items()}
        wake0 = wakeups(pids["host"])
        start = time.monotonic()
        for i in range(ROUNDS):
            time.sleep(max(0.0, start + (i + 1) * SECONDS / ROUNDS - time.monotonic()))
            now = {name: cpu_seconds(pid) for name, pid in pids.items()}
            rounds.append({name: now[name] - last[name] for name in pids})
            last = now
        elapsed = time.monotonic() - start
        cpu = {name: sum(r[name] for r in rounds) for name in pids}
        wakes = (wakeups(pids["host"]) - wake0) / elapsed
        host.keys(b"\r")
        host.finish()
        host_chat.stop()
        held_host.process.send_signal(signal.SIGTERM)
        held_host.finish()
    finally:
        for door in (host, held_host):
            if door is not None and door.process.poll() is None:
                door.process.kill()
        for run in runs.values():
            run.stop()
        if host_chat is not None and host_chat.door.process.poll() is None:
            host_chat.door.process.kill()
        for node in nodes:
            node.close()

    def share(name):
        return cpu[name] / elapsed

    def median_ratio(name, other):
        """name's CPU time over other's, round by round: the median."""
        return statistics.median(r[name] / r[other] if r[other] > 0 else float("inf")
                                 for r in rounds)

    def to_halt(name):
        return median_ratio(name, "halt")

    host_share = share("host")
    ratio = to_halt("door")
    held_ratio = to_halt("held")
    spin_ratio = median_ratio("spin", "door")
    checks = [
        ("Linux door: %.1f wake-ups a second (limit %.0f)" % (wakes, WAKE_LIMIT),
         wakes <= WAKE_LIMIT),
        ("Linux door: %.4f s of CPU in %.2f s = %.3f%% of a core (limit %.1f%%)"
         % (cpu["host"], elapsed, host_share * 100, HOST_CPU_LIMIT * 100),
         host_share < HOST_CPU_LIMIT),
        ("Linux door in a quiet chat: %.4f s of CPU = %.3f%% of a core (limit %.1f%%)"
         % (cpu["host chat"], share("host chat") * 100, HOST_CHAT_CPU_LIMIT * 100),
         share("host chat") < HOST_CHAT_CPU_LIMIT),
        ("DOSBox: KESTOR.COM %.1f%% of a core, HALTPOLL.COM %.1f%%: ratio %.2f, the median"
         " of %d rounds (limit %.1f)"
         % (share("door") * 100, share("halt") * 100, ratio, ROUNDS, DOSBOX_RATIO_LIMIT),
         ratio <= DOSBOX_RATIO_LIMIT),
        ("DOSBox: KESTOR.COM in a quiet chat %.1f%% of a core: ratio %.2f to HALTPOLL.COM"
         " (limit %.1f)" % (share("chat") * 100, to_halt("chat"), DOSBOX_RATIO_LIMIT),
         to_halt("chat") <= DOSBOX_RATIO_LIMIT),
        ("DOSBox: KESTOR.COM with KESTOR_IDLE=spin %.1f%% of a core: %.1f times the halting door"
         " (at least %.0f)" % (share("spin") * 100, spin_ratio, SPIN_RATIO_FLOOR),
         spin_ratio >= SPIN_RATIO_FLOOR),
        ("Linux door held by XOFF: %.3f%% of a core (limit %.1f%%)"
         % (share("held host") * 100, HELD_CPU_LIMIT * 100), share("held host") < HELD_CPU_LIMIT),
        ("DOSBox: KESTOR.COM held by XOFF %.1f%% of a core: ratio %.2f to HALTPOLL.COM (limit %.1f)"
         % (share("held") * 100, held_ratio, DOSBOX_RATIO_LIMIT), held_ratio <= DOSBOX_RATIO_LIMIT),
    ]
    return verdict(checks)


if __name__ == "__main__":
    sys.exit(main())
