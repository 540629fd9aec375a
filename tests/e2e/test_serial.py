"""The caller's side of the serial port, end to end, on both programs.

The test is the caller on a TCP connection: to the Linux program as an
inherited socket (KESTOR_COMn=fd:N), to KESTOR.COM as a DOSBox null modem on
the COM port. The caller receives exactly what the door sends, the denial
screen's colour sequences and line ends included, and one key it types ends
the door's wait, through the UART's receive interrupt and the driver's ring;
the local keyboard types nothing. A caller's XOFF holds the door's output
until XON, and a burst of 1023 bytes sent at once while the door waits comes
through whole; the denial screen reads a single key, so the burst goes to
RXBURST (tests/harness/rxburst.cpp): the door's start-up, port and key wait,
built for both targets, with a program on top that reads all it is sent and
echoes it with its count.

DOSBox 0.74 null modems give a caller CTS and carrier only on their first
connection of a session, so several runs in one session use one COM port
each. A null modem takes its caller at a poll every 50 ms; the batch file
lets the BBS's modem line settle (DTR.COM) before each door run, so that the
door's first bytes find the connection made.
"""
import os
import re
import select
import socket
import subprocess
import termios
import threading
import time
import unittest

import pyte

import dosbox
from caller import ScriptedCaller, Step, connect_with_retry, free_port, read_until_quiet
from dropfiles import door32_sys
from hostrun import flood_negotiation, kestor_bin, run_host, socket_door, wait_for_file
from node import Node, door_sys, host_keys
from screen import screen_row

TARGETS = ("host", "dos")
LOCK_LIST = ["john doe=too many complaints", "Bad Actor=flooding", "Spammer Sam"]
MAKER_LINE = " A door lock by the Kestor team"
LOSS_OF_CARRIER = "Loss of Carrier Detected!  Returning to BBS!"
IRQ_MESSAGE = "\u25a0 ERROR: Invalid Nonstandard IRQ!"
CALL_SECONDS = 90

# ---- What the caller should receive --------------------------------------

ESC = b"\x1b"
ANSI_DIGIT = [0, 4, 2, 6, 1, 5, 3, 7]  # PC colour order to ANSI colour order


def sgr(attr):
    """The colour sequence of a PC text attribute: reset, blink, bold,
    foreground, background."""
    text = "[0"
    if attr & 0x80:
        text += ";5"
    if attr & 0x08:
        text += ";1"
    text += ";3%d;4%d" % (ANSI_DIGIT[attr & 7], ANSI_DIGIT[(attr >> 4) & 7])
    return ESC + text.encode() + b"m"


class Stream:
    """The door's output primitives as the caller sees them."""

    def __init__(self):
        self.data = b""
        self.attr = 0x07

    def color(self, fg, bg=0):
        self.attr = bg * 16 + fg
        self.data += sgr(self.attr)

    def write(self, text):
        self.data += text.encode("cp437")

    def writeln(self, text=""):
        self.write(text)
        remembered = self.attr
        self.color(7, 0)
        self.data += b"\r\n"
        self.color(remembered & 0x0F, remembered >> 4)

    def clear(self, ansi=True):
        """With ANSI, erase the display and home the cursor; without, a form feed."""
        self.data += ESC + b"[2J" + ESC + b"[H" if ansi else b"\x0c"


def denial_stream(name, reason, ansi=True):
    """Everything a denied caller receives, up to the key and after it: the
    denial screen, its line end, the closing clear and the colour reset of
    the door's end. Colours are set only for a caller with ANSI; the line
    ends use them always."""
    s = Stream()
    if ansi:
        s.color(7)
    s.clear(ansi)

    def color(fg):
        if ansi:
            s.color(fg)

    rule = "-" * 51
    color(9)
    s.write(rule)
    s.writeln()
    color(14)
    s.writeln(" Kestor v1.2")
    s.writeln(MAKER_LINE)
    color(9)
    s.write(rule)
    s.writeln()
    s.writeln()
    color(14)
    s.write(name + ", ")
    color(12)
    s.writeln("You Have Been Denied Access To This Door.")
    color(14)
    s.write("Reason: ")
    color(12)
    s.writeln(reason)
    s.writeln()
    s.writeln("Please Discuss This Matter With Your SysOp!")
    color(15)
    s.writeln()
    s.writeln()
    s.write("< ENTER >")
    before_key = s.data
    s.writeln()
    s.clear()
    s.color(7)
    return before_key, s.data


def passing_stream(ansi=True):
    """What an unlisted caller receives: the two clears and the colour reset."""
    s = Stream()
    if ansi:
        s.color(7)
    s.clear(ansi)
    s.clear()
    s.color(7)
    return s.data


# ---- The caller ---------------------------------------------------------------


XOFF = b"\x13"
XON = b"\x11"


class Caller(threading.Thread):
    """Reads what the door sends until the connection ends; types key once
    it has seen after. With hang_up, closes the connection at once instead,
    or, when hang_up is bytes, once they have come.
    With xoff_after, sends XOFF once that many bytes have come and XON
    hold seconds later, noting what had come by then (held_at: at the XOFF,
    half a second after it, at the XON).

    connect: a function giving the connected socket, called in the thread.
    """

    def __init__(self, connect, key=b"x", after=b"< ENTER >", hang_up=False, xoff_after=None,
                 hold=2.0):
        super().__init__(daemon=True)
        self.connect = connect
        self.key = key
        self.after = after
        self.hang_up = hang_up
        self.xoff_after = xoff_after
        self.hold = hold
        self.held_at = []
        self.received = b""
        self.typed_after = None  # what had arrived when the key was typed
        self.error = None

    def flow_control(self, sock):
        """Sends XOFF and XON when their times come; notes what had come."""
        if self.xoff_after is None or len(self.held_at) == 3:
            return
        now = time.time()
        if not self.held_at:
            if len(self.received) >= self.xoff_after:
                sock.sendall(XOFF)
                self.xoff_time = now
                self.held_at.append(len(self.received))
        elif len(self.held_at) == 1 and now >= self.xoff_time + 0.5:
            self.held_at.append(len(self.received))
        elif len(self.held_at) == 2 and now >= self.xoff_time + self.hold:
            self.held_at.append(len(self.received))
            sock.sendall(XON)

    def run(self):
        try:
            sock = self.connect()
        except OSError as e:
            self.error = e
            return
        if self.hang_up is True:
            sock.close()
            return
        deadline = time.time() + CALL_SECONDS
        sock.settimeout(0.05 if self.xoff_after is not None else 0.5)
        try:
            while time.time() < deadline:
                if isinstance(self.hang_up, bytes) and self.hang_up in self.received:
                    break
                self.flow_control(sock)
                if self.key and self.typed_after is None and self.after in self.received:
                    self.typed_after = self.received
                    sock.sendall(self.key)
                try:
                    data = sock.recv(4096)
                except socket.timeout:
                    continue
                if not data:
                    break
                self.received += data
        except OSError as e:
            self.error = e
        finally:
            sock.close()


# ---- The runs -------------------------------------------------------------------


# The door's start-up and key wait under a program that reads a whole burst
# (tests/harness/rxburst.cpp): for DOS and Linux.
RXBURST = {"dos": "RXBURST.COM", "host": "kestor_rxburst"}


class Run:
    """One door run: its command line, the COM port its caller is on, the
    IRQ the port is wired to (None: the standard one), and the caller.
    With burst, the program is RXBURST and the caller's key the burst, sent
    once RXBURST says READY."""

    def __init__(self, args, com=1, irq=None, key=b"x", hang_up=False, local_keys="",
                 carrier=True, xoff_after=None, burst=False, fossil=False):
        self.args = args
        self.com = com
        self.irq = irq
        self.key = key
        self.hang_up = hang_up
        self.local_keys = local_keys  # typed at the local keyboard (KEYQ syntax)
        self.carrier = carrier  # False: a DOSBox null modem without DCD
        self.xoff_after = xoff_after  # see Caller
        self.burst = burst
        self.fossil = fossil  # Linux: the line is the board's FOSSIL driver's

    def caller(self, connect):
        after = b"READY" if self.burst else b"< ENTER >"
        return Caller(connect, key=self.key, after=after, hang_up=self.hang_up,
                      xoff_after=self.xoff_after)

    def program(self, target):
        """The DOS program's name, or the Linux program's path."""
        if target == "dos":
            return RXBURST["dos"] if self.burst else dosbox.DOOR
        return os.path.join(os.path.dirname(kestor_bin()), RXBURST["host"]) if self.burst \
            else kestor_bin()


class Result:
    def __init__(self, code, screen, received, marked, typed_after=None, uart=None,
                 held_at=None):
        self.code = code
        self.screen = screen
        self.received = received
        self.marked = marked
        self.typed_after = typed_after
        self.uart = uart  # DOS: what UARTLOG.COM read after the door, by COM port
        self.held_at = held_at  # Caller.held_at

    def uart_registers(self, com):
        """The divisor, IER, LCR and MCR that the door left in COM com's UART."""
        dll, dlm, ier, lcr, mcr = self.uart[(com - 1) * 5:com * 5]
        return dlm << 8 | dll, ier, lcr, mcr


def run_on_host(node, run, env=None):
    """The Linux program with the caller on an inherited TCP socket."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        client = socket.create_connection(listener.getsockname(), timeout=5)
        door_end, _ = listener.accept()
    if run.hang_up is True:
        client.close()  # before the door starts: its first wait finds the carrier gone
    caller = run.caller(lambda: client)
    caller.start()
    setting = "fd:%d" % door_end.fileno()
    if run.irq is not None:
        setting += " irq:%d" % run.irq
    if run.xoff_after is not None:
        setting += " paced"  # the door's output takes its time, as on a modem line
    if run.fossil:
        setting += " fossil"
    run_env = {"KESTOR_DRIVES": "C=" + node.path, "KESTOR_COM%d" % run.com: setting}
    run_env.update(env or {})
    try:
        code, screen, _ = run_host(node.path, run.args, keys=host_keys(run.local_keys),
                                   env=run_env, timeout=60, pass_fds=(door_end.fileno(),),
                                   binary=run.program("host"))
    finally:
        door_end.close()
    caller.join(CALL_SECONDS)
    if caller.error:
        raise caller.error
    return Result(code, screen, caller.received, node.exists("KESTOR.USR"), caller.typed_after,
                  held_at=caller.held_at)


VECTOR_RECORD = 66  # VECLOG.COM: 16 IRQ vectors and both masks
SESSION_TOOLS = ("DTR.COM", "VECLOG.COM", "VIDSAVE.COM", "KEYQ.COM", "UARTLOG.COM")


def session_batch(runs):
    """The batch file of a session: per run the line state before, the
    modem line settling, the door, its exit code, marker and screen, and the
    line state after."""
    lines = ["@echo off", "cls"]
    for i, run in enumerate(runs, 1):
        lines += [
            "VECLOG KVEC.BIN",
            "DTR %d" % run.com,
        ]
        if run.local_keys:
            lines.append("KEYQ " + run.local_keys)
        lines += [
            " ".join([run.program("dos")] + list(run.args)),
            "if errorlevel 1 goto fail%d" % i,
            "echo 0>KEXIT%d.TXT" % i,
            "goto done%d" % i,
            ":fail%d" % i,
            "echo 1>KEXIT%d.TXT" % i,
            ":done%d" % i,
            "if exist KESTOR.USR echo 1>KMARK%d.TXT" % i,
            "VIDSAVE KSCR%d.BIN" % i,
            "UARTLOG KUART%d.BIN" % i,
            "VECLOG KVEC.BIN",
            "cls",
        ]
    lines.append("exit")
    return "\r\n".join(lines) + "\r\n"


def session_files(runs):
    names = ["KVEC.BIN", dosbox.BATCH_FILE]
    for i in range(1, len(runs) + 1):
        names += ["KEXIT%d.TXT" % i, "KMARK%d.TXT" % i, "KSCR%d.BIN" % i, "KUART%d.BIN" % i]
    return names


def run_dos_session(node, runs, timeout=180):
    """KESTOR.COM under DOSBox, the runs one after another in one session,
    each with its caller on a null modem of its COM port. Returns the
    results in order and the VECLOG records (two per run: before, after)."""
    ports = {run.com: free_port() for run in runs}
    serial = ["[serial]"]
    for run in runs:
        option = " irq:%d" % run.irq if run.irq is not None else ""
        # transparent:1 alone leaves the carrier off.
        mode = "usedtr:1" if run.carrier else "transparent:1"
        serial.append("serial%d=nullmodem port:%d %s txdelay:0%s"
                      % (run.com, ports[run.com], mode, option))
    callers = [run.caller(lambda port=ports[run.com]: connect_with_retry(port)) for run in runs]
    programs = tuple(sorted({run.program("dos") for run in runs})) + SESSION_TOOLS
    try:
        log = dosbox.run_session(node.path, session_batch(runs), programs,
                                 extra_conf="\n".join(serial) + "\n", callers=callers,
                                 timeout=timeout)
        for caller in callers:
            if caller.error:
                raise caller.error
        results = []
        for i, caller in enumerate(callers, 1):
            code = dosbox.read_result(node.path, "KEXIT%d.TXT" % i)
            screen = dosbox.read_result(node.path, "KSCR%d.BIN" % i)
            if code is None or screen is None:
                raise dosbox.DosBoxError("run %d left no result; DOSBox said:\n%s" % (i, log))
            # DOSBox's shell opens a redirection before it tests the if.
            marked = (dosbox.read_result(node.path, "KMARK%d.TXT" % i) or b"").strip() == b"1"
            uart = dosbox.read_result(node.path, "KUART%d.BIN" % i)
            results.append(Result(int(code.strip()), screen, caller.received, marked,
                                  caller.typed_after, uart, caller.held_at))
        vectors = dosbox.read_result(node.path, "KVEC.BIN") or b""
        records = [vectors[i:i + VECTOR_RECORD] for i in range(0, len(vectors), VECTOR_RECORD)]
        return results, records
    finally:
        for name in session_files(runs):
            dosbox.remove_any_case(node.path, name)


def run_door(target, node, run):
    if target == "host":
        return run_on_host(node, run)
    results, _ = run_dos_session(node, [run])
    return results[0]


# The door on DOSBox's emulated modem, which dials the test: COM2 is the
# modem, COM1 has no UART (its modem status reads as all lines up, carrier
# too, so a door that went to COM1's ports would wait on a dead line), and
# COM3 is the idle port of the settle steps. Through the UART the drop file
# names COM2; through a FOSSIL driver it names COM1, and FOSSILT.COM serves
# the driver's port 0 from COM2's UART, so the caller is reached only
# through INT 14h. The modem drops carrier when the caller hangs up.
MODEM_THROUGH = {"the UART": 2, "a FOSSIL driver": 1}  # the COM port the drop file names
MODEM_SERIAL = "[serial]\nserial1=disabled\nserial2=modem listenport:0\nserial3=dummy\n"


def run_dos_modem(node, args, through, caller_for, feed=None):
    """KESTOR.COM under DOSBox with its caller on COM2's modem, as in the
    README's recipe with the ports swapped: the modem is told to neither
    echo nor answer, dials the test's listener (caller_for(connect) makes
    the caller of the call), and the idle COM3 gives the settle steps.
    through: a key of MODEM_THROUGH. feed: a FEED.COM key script. Returns
    a Result with the local screen."""
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(CALL_SECONDS)

    def connect():
        try:
            return listener.accept()[0]
        finally:
            listener.close()

    caller = caller_for(connect)
    node.write("DIAL.TXT", data=b"ATDT127.0.0.1:%d\r" % listener.getsockname()[1])
    batch = ["@echo off", "cls", "echo ATE0Q1>COM2", "type COM2>NUL", "type DIAL.TXT>COM2",
             "type COM3>NUL"]
    tools = [dosbox.DOOR, "VIDSAVE.COM"]
    if MODEM_THROUGH[through] == 1:
        batch.append("C:\\FOSSILT")
        tools.append("FOSSILT.COM")
    if feed is not None:
        dosbox.feed_keys(node, feed, batch, tools)
    batch.append("C:\\KESTOR.COM " + " ".join(args))
    batch += dosbox.errorlevel_chain(0, 255, "C:\\KEXIT.TXT", "saved")
    batch += [":saved", "if exist KESTOR.USR echo 1>KMARK.TXT", "C:\\VIDSAVE C:\\KSCREEN.BIN",
              "type COM3>NUL", "exit"]
    try:
        log = dosbox.run_session(node.path, "\r\n".join(batch) + "\r\n", tools,
                                 extra_conf=MODEM_SERIAL, callers=[caller],
                                 timeout=CALL_SECONDS + 30)
    finally:
        listener.close()
    if caller.error:
        raise caller.error
    code, screen = dosbox.read_code_and_screen(node.path, log)
    marked = (dosbox.read_result(node.path, "KMARK.TXT") or b"").strip() == b"1"
    return Result(code, screen, caller.received, marked, caller.typed_after)


def screen_lines(screen):
    return [screen_row(screen, row).rstrip() for row in range(1, 26)]


class SerialCaller(unittest.TestCase):
    def node(self, callers=None, lock_list=LOCK_LIST, locked_speed="0"):
        """A node with one GAP configuration and drop directory per caller:
        KESTORn.CFG reads BBSn\\DOOR.SYS; callers: (name, COM port, speed,
        graphics)."""
        node = Node()
        self.addCleanup(node.close)
        for i, (name, com, speed, graphics) in enumerate(callers or [], 1):
            node.write("KESTOR%d.CFG" % i, ["GAP", "C:\\BBS%d" % i, "", "", locked_speed])
            node.write("BBS%d\\DOOR.SYS" % i,
                       door_sys(name=name, port="COM%d:" % com, speed=speed, graphics=graphics))
        if lock_list is not None:
            node.write("KESTOR.LST", lock_list, ctrl_z=True)
        return node

    def assert_denied(self, result, name, reason, ansi=True):
        before_key, whole = denial_stream(name, reason, ansi)
        self.assertEqual(result.received, whole)
        if ansi:
            # A terminal whose own background is light: the door's colours
            # came before its clear, so the whole first screen is black.
            # (Every cell is written first, as pyte erases only cells it holds.)
            screen = pyte.Screen(80, 25)
            pyte.Stream(screen).feed(" " * 80 * 25 + "\x1b[H" + before_key.decode("cp437"))
            backgrounds = {screen.buffer[y][x].bg for y in range(23) for x in range(80)}
            self.assertEqual({"black"}, backgrounds)
        self.assertEqual(result.typed_after, before_key, "the key came only at the wait")
        self.assertEqual(result.code, 0)
        self.assertTrue(result.marked)

    def test_the_caller_gets_the_denial_screen_and_ends_the_wait(self):
        cases = [
            # (COM port, wired IRQ, IRQ argument, caller's graphics)
            (1, None, None, "GR"),
            (1, None, None, "NG"),
            (2, None, None, "GR"),
            (1, 5, "5", "GR"),
            (3, 10, "10", "GR"),
        ]
        for target in TARGETS:
            for com, irq, argument, graphics in cases:
                with self.subTest(target=target, com=com, irq=irq, graphics=graphics):
                    node = self.node([("John Doe", com, "19200", graphics)])
                    args = ["KESTOR1.CFG"] + ([argument] if argument else [])
                    result = run_door(target, node, Run(args, com=com, irq=irq))
                    self.assert_denied(result, "John Doe", "Too Many Complaints",
                                       ansi=graphics == "GR")

    def test_an_unlisted_caller_gets_only_the_clears(self):
        for target in TARGETS:
            with self.subTest(target=target):
                node = self.node([("Jane Roe", 1, "2400", "GR")])
                result = run_door(target, node, Run(["KESTOR1.CFG"], key=None))
                self.assertEqual(result.received, passing_stream())
                self.assertEqual(result.code, 0)
                self.assertFalse(result.marked)

    def test_xoff_holds_the_denial_screen_until_xon(self):
        """XOFF soon after the screen begins stops the door's output within
        a few bytes; XON two seconds later lets the rest come, every byte in
        order. At 2400 bits per second the screen takes about three seconds,
        so the XOFF comes while it is under way."""
        for target in TARGETS:
            with self.subTest(target=target):
                node = self.node([("John Doe", 1, "2400", "GR")])
                result = run_door(target, node, Run(["KESTOR1.CFG"], xoff_after=20))
                self.assert_denied(result, "John Doe", "Too Many Complaints")
                at_xoff, settled, at_xon = result.held_at
                before_key, _ = denial_stream("John Doe", "Too Many Complaints")
                self.assertLess(settled, len(before_key) - 100, "the XOFF came in time")
                self.assertEqual(at_xon, settled, "nothing came while the caller held XOFF")

    def test_a_burst_while_the_door_waits_loses_nothing(self):
        """1023 bytes at once, the first ending the key wait, the rest coming
        in while the program is busy: on DOS the ring holds them all, in
        order, with an XOFF at its head as without one; on Linux they wait in
        the connection until the program reads them. A carriage return ends
        the burst."""
        data = bytes(0x20 + (i * 7) % 0x5F for i in range(1022)) + b"\r"
        cases = [("plain", data, data), ("XOFF first", XOFF + data[1:], data[1:])]
        for target in TARGETS:
            for name, burst, kept in cases:
                with self.subTest(target=target, burst=name):
                    node = self.node([("John Doe", 1, "19200", "GR")])
                    result = run_door(target, node, Run(["KESTOR1.CFG"], key=burst, burst=True))
                    self.assertEqual(result.code, 0)
                    self.assertIn(b"COUNT=%d\x1b[" % len(kept), result.received)
                    echoed = result.received.split(b"BYTES:", 1)[1][:len(kept)]
                    self.assertEqual(echoed, kept)

    def test_a_bad_irq_ends_the_door_before_the_port_opens(self):
        for target in TARGETS:
            for argument in ("16", "-1"):
                with self.subTest(target=target, irq=argument):
                    node = self.node([("John Doe", 1, "19200", "GR")])
                    result = run_door(target, node, Run(["KESTOR1.CFG", argument], key=None))
                    self.assertEqual(result.code, 1)
                    self.assertEqual(result.received, b"")
                    self.assertIn(IRQ_MESSAGE, screen_lines(result.screen))
                    self.assertFalse(result.marked, "the lock check never ran")

    def test_a_door32_serial_caller_gets_the_denial_screen(self):
        """DOOR32.SYS comm type 1: on DOS the handle names the COM port (any
        other number than 1 to 4 means COM1); on Linux the caller is on the
        line of KESTOR_COM1. The lock list is matched by the real name."""
        cases = [("host", "1", "1"), ("host", "1", "5"), ("dos", "1", "1"), ("dos", "1", "2"),
                 ("dos", "1", "5"), ("dos", "2", "1234")]  # DOS: a socket handle is COM1 too
        for target, comm, handle in cases:
            with self.subTest(target=target, comm=comm, handle=handle):
                node = self.node(lock_list=LOCK_LIST)
                node.write("KESTOR.CFG", ["DOOR32", "C:\\BBS"])
                build = door32_sys("John Doe", comm=comm, handle=handle, speed="19200",
                                   alias="Spammer Sam")
                node.write("BBS\\DOOR32.SYS", data=build["DOOR32.SYS"])
                com = int(handle) if target == "dos" and int(handle) <= 4 else 1
                result = run_door(target, node, Run(["KESTOR.CFG"], com=com))
                self.assert_denied(result, "John Doe", "Too Many Complaints")

    def test_three_runs_in_one_dos_session(self):
        """Each run puts the vectors and masks back as it found them, so the
        next door on the machine works with its own caller."""
        node = self.node([("John Doe", 1, "19200", "GR"), ("Jane Roe", 2, "2400", "GR"),
                          ("Spammer Sam", 3, "9600", "NG")])
        runs = [Run(["KESTOR1.CFG"], com=1), Run(["KESTOR2.CFG"], com=2, key=None),
                Run(["KESTOR3.CFG"], com=3)]
        results, records = run_dos_session(node, runs)
        self.assert_denied(results[0], "John Doe", "Too Many Complaints")
        self.assertEqual(results[1].received, passing_stream())
        self.assertFalse(results[1].marked)
        self.assert_denied(results[2], "Spammer Sam", "Unknown!", ansi=False)
        self.assertEqual(len(records), 2 * len(runs))
        for i in range(len(runs)):
            self.assertEqual(records[2 * i + 1], records[2 * i], "run %d" % (i + 1))
        self.assertEqual(len(set(records)), 1)


class HeldOutput(unittest.TestCase):
    """A caller who sends XOFF as the door's output begins and never XON
    holds the door inside a send; the sysop's F9 ends it from there at once,
    through its shutdown, on both programs, long before the two minutes a
    caller may hold the output in a run."""

    def node(self, speed):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed=speed))
        node.write("KESTOR.LST", LOCK_LIST, ctrl_z=True)
        return node

    def assert_held_then_ended(self, code, received):
        self.assertEqual(code, 0)
        self.assertNotIn(b"< ENTER >", received, "the caller's XOFF did not hold the screen")

    # How long F9 may take to end the Linux door from inside a held send.
    F9_LIMIT = 1.0

    def test_f9_ends_a_send_the_caller_holds_on_linux(self):
        """A paced line at 2400 bits per second, so that the XOFF comes
        long before the screen's end."""
        node = self.node("2400")
        door, caller = socket_door(self, node, "paced")
        self.assertTrue(select.select([caller], [], [], 10)[0], "the door sent nothing")
        caller.sendall(XOFF)
        received = read_until_quiet(caller)
        self.assertIsNone(door.process.poll(), "the door did not wait for the caller")
        pressed = time.monotonic()
        door.keys(host_keys("!43"))
        door.process.wait(timeout=10)
        ended = time.monotonic() - pressed
        code, screen = door.finish()
        self.assertLess(ended, self.F9_LIMIT)
        self.assert_held_then_ended(code, received)
        self.assertEqual(screen_row(screen, 25).strip(), "", "the shutdown did not run")

    def test_f9_ends_a_door_whose_caller_never_reads_on_linux(self):
        """The caller never reads and negotiates until the connection and
        the door's output to him are full: F9 ends the door at once, and its
        last drain gives up on a caller who takes nothing."""
        node = self.node("19200")
        door, caller = socket_door(self, node, send_buffer=4096)
        wait_for_file(node, "KESTOR.USR", "the door never reached its wait")
        sent = flood_negotiation(caller, 1 << 20, 10)
        self.assertGreaterEqual(sent, 1 << 20, "the door stopped reading")
        pressed = time.monotonic()
        door.keys(host_keys("!43"))
        door.process.wait(timeout=10)
        self.assertLess(time.monotonic() - pressed, self.F9_LIMIT)
        code, screen = door.finish()
        self.assertEqual(code, 0)
        self.assertEqual(screen_row(screen, 25).strip(), "", "the shutdown did not run")

    def test_f9_ends_a_send_the_caller_holds_on_dos(self):
        """FEED.COM hands the door F9 four seconds after it starts, at the
        door's first look at the keyboard after that. At 2400 bits per
        second the XOFF comes long before the screen's end."""
        node = self.node("2400")
        port = free_port()
        caller = ScriptedCaller(lambda: connect_with_retry(port),
                                [Step("first bytes", re.compile(rb"."), XOFF)],
                                seconds=CALL_SECONDS)
        node.write("KFEED.TXT", data=b"@48!43")
        batch = ["@echo off", "cls", "C:\\DTR 1", "C:\\FEED C:\\KFEED.TXT",
                 "C:\\KESTOR.COM KESTOR.CFG"]
        batch += dosbox.errorlevel_chain(0, 255, "C:\\KEXIT.TXT", "saved")
        batch += [":saved", "C:\\VIDSAVE C:\\KSCREEN.BIN", "exit"]
        serial = "[serial]\nserial1=nullmodem port:%d usedtr:1 txdelay:0\n" % port
        started = time.monotonic()
        log = dosbox.run_session(node.path, "\r\n".join(batch) + "\r\n",
                                 [dosbox.DOOR, "DTR.COM", "FEED.COM", "VIDSAVE.COM"],
                                 extra_conf=serial, callers=[caller], timeout=CALL_SECONDS + 30)
        took = time.monotonic() - started
        if caller.error:
            raise caller.error
        code, screen = dosbox.read_code_and_screen(node.path, log)
        self.assert_held_then_ended(code, caller.received)
        self.assertLess(took, 60, "the door waited out the caller's hold")
        self.assertEqual(screen_row(screen, 25).strip(), "", "the shutdown did not run")


class FossilCaller(unittest.TestCase):
    """The door through a FOSSIL driver: the Linux program on a line that
    its board's driver serves, KESTOR.COM with a test driver of our own.
    The caller gets the denial screen byte for byte as through the UART,
    his key ends it, and a caller who hung up before the door started is
    told of the lost carrier; on DOS, where DOSBox's modem drops carrier
    at a hang-up, also one who hangs up at the denial screen is dropped as
    through the UART."""

    node = SerialCaller.node
    assert_denied = SerialCaller.assert_denied

    def test_the_caller_gets_the_denial_screen_through_the_driver(self):
        for graphics in ("GR", "NG"):
            with self.subTest(graphics=graphics):
                node = self.node([("John Doe", 1, "19200", graphics)])
                result = run_on_host(node, Run(["KESTOR1.CFG"], fossil=True))
                self.assert_denied(result, "John Doe", "Too Many Complaints",
                                   ansi=graphics == "GR")

    def test_the_caller_gets_the_denial_screen_through_a_driver_on_dos(self):
        """FOSSILT.COM (tests/dosbox) serves the driver's port 0 from COM2's
        UART; the drop file names COM1, whose UART has nothing behind it, so
        the caller on COM2's null modem gets the screen only through INT
        14h."""
        node = self.node([("John Doe", 1, "19200", "GR")])
        port = free_port()
        caller = Run(["KESTOR1.CFG"]).caller(lambda: connect_with_retry(port))
        batch = ["@echo off", "cls", "C:\\DTR 2", "C:\\FOSSILT", "C:\\KESTOR.COM KESTOR1.CFG"]
        batch += dosbox.errorlevel_chain(0, 255, "C:\\KEXIT.TXT", "saved")
        batch += [":saved", "if exist KESTOR.USR echo 1>KMARK.TXT",
                  "C:\\VIDSAVE C:\\KSCREEN.BIN", "exit"]
        serial = ("[serial]\nserial1=disabled\n"
                  "serial2=nullmodem port:%d usedtr:1 txdelay:0\n" % port)
        log = dosbox.run_session(node.path, "\r\n".join(batch) + "\r\n",
                                 [dosbox.DOOR, "DTR.COM", "FOSSILT.COM", "VIDSAVE.COM"],
                                 extra_conf=serial, callers=[caller], timeout=CALL_SECONDS + 30)
        if caller.error:
            raise caller.error
        code = dosbox.read_exit_code(node.path, log)
        marked = (dosbox.read_result(node.path, "KMARK.TXT") or b"").strip() == b"1"
        result = Result(code, None, caller.received, marked, caller.typed_after)
        self.assert_denied(result, "John Doe", "Too Many Complaints")

    def modem_runs(self, hang_up, feed=None):
        """The same call on DOSBox's modem through the UART and through
        FOSSILT: the results by way."""
        results = {}
        for through, com in MODEM_THROUGH.items():
            node = self.node([("John Doe", com, "19200", "GR")])
            results[through] = run_dos_modem(
                node, ["KESTOR1.CFG"], through,
                lambda connect: Caller(connect, key=None, hang_up=hang_up), feed=feed)
        return results

    def assert_carrier_exit(self, results, received):
        for through, result in results.items():
            with self.subTest(through=through):
                self.assertIn(LOSS_OF_CARRIER, screen_lines(result.screen))
                self.assertEqual(result.code, results["the UART"].code)
                self.assertEqual(result.code, 0)
                self.assertTrue(result.marked)
                self.assertEqual(result.received, received)

    def test_a_caller_who_hangs_up_before_the_start_is_told_of_it_on_dos(self):
        """The modem's carrier is gone at the door's first wait, through
        FOSSILT as through the UART."""
        self.assert_carrier_exit(self.modem_runs(hang_up=True), b"")

    def test_a_caller_who_hangs_up_at_the_wait_is_dropped_on_dos(self):
        """The caller hangs up once the denial screen waits. The wait looks
        at the modem's carrier at every pass, so the door ends on its own
        with the carrier message, long before the inactivity watchdog (the
        session's time-out is shorter than it), through FOSSILT as through
        the UART."""
        before_key, _ = denial_stream("John Doe", "Too Many Complaints")
        results = self.modem_runs(hang_up=b"< ENTER >")
        self.assert_carrier_exit(results, before_key)
        for result in results.values():
            self.assertNotIn("Keyboard input time has expired!", screen_lines(result.screen))

    def test_a_caller_who_hangs_up_in_a_chat_is_dropped_on_dos(self):
        """The sysop opens the chat (F10) at the denial screen and types
        nothing; the caller hangs up once the chat is on his screen, and
        the quiet chat ends the door with the carrier message, through
        FOSSILT as through the UART."""
        feed = "@24!44"
        results = self.modem_runs(hang_up=b" Chat Mode ", feed=feed)
        for through, result in results.items():
            with self.subTest(through=through):
                self.assertIn(LOSS_OF_CARRIER, screen_lines(result.screen))
                self.assertEqual(result.code, 0)
                self.assertTrue(result.marked)
                self.assertIn(b" Chat Mode ", result.received)

    def test_a_caller_who_hangs_up_drops_the_drivers_carrier(self):
        node = self.node([("John Doe", 1, "19200", "GR")])
        result = run_on_host(node, Run(["KESTOR1.CFG"], hang_up=True, fossil=True))
        self.assertEqual(result.code, 0)
        self.assertIn(LOSS_OF_CARRIER, screen_lines(result.screen))
        self.assertTrue(result.marked)


class SerialHostLines(unittest.TestCase):
    """The Linux program's other lines, and a caller who hangs up."""

    def node(self, speed="19200", locked="0"):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["GAP", "C:\\BBS", "", "", locked])
        node.write("BBS\\DOOR.SYS", door_sys(port="COM1:", speed=speed))
        node.write("KESTOR.LST", LOCK_LIST, ctrl_z=True)
        return node

    def test_a_caller_who_hangs_up_drops_the_carrier(self):
        """Before the door starts, or once the denial screen waits: the wait
        sees the connection close and ends the door with the carrier
        message, not the inactivity watchdog three minutes later (the run's
        time-out is shorter)."""
        for hang_up in (True, b"< ENTER >"):
            with self.subTest(hang_up=hang_up):
                node = self.node()
                result = run_on_host(node, Run(["KESTOR.CFG"], key=None, hang_up=hang_up))
                self.assertEqual(result.code, 0)
                self.assertIn(LOSS_OF_CARRIER, screen_lines(result.screen))
                self.assertTrue(result.marked)

    def test_listen_waits_for_its_caller(self):
        """A listening door opens the telnet negotiation before its first
        byte (a caller that answers nothing still gets the whole screen);
        with raw it sends the door's bytes alone."""
        offers = bytes([255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 251, 0, 255, 253, 0,
                        255, 253, 31])
        for option, head in [("", offers), (" raw", b"")]:
            with self.subTest(option=option):
                node = self.node()
                port = free_port()
                caller = Caller(lambda: connect_with_retry(port, 20))
                caller.start()
                code, screen, _ = run_host(node.path, ["KESTOR.CFG"], env={
                    "KESTOR_DRIVES": "C=" + node.path,
                    "KESTOR_COM1": "listen:127.0.0.1:%d%s" % (port, option)})
                caller.join(CALL_SECONDS)
                self.assertIsNone(caller.error)
                self.assertEqual(code, 0)
                self.assertEqual(caller.received,
                                 head + denial_stream("John Doe", "Too Many Complaints")[1])

    def test_the_port_runs_at_the_locked_speed_else_the_callers(self):
        """On a terminal line the UART's divisor becomes the terminal's speed."""
        cases = [("2400", "19200", termios.B19200), ("2400", "0", termios.B2400),
                 ("9600", "0", termios.B9600)]
        for speed, locked, expected in cases:
            with self.subTest(speed=speed, locked=locked):
                node = self.node(speed=speed, locked=locked)
                master, slave = os.openpty()
                seen = {}

                caller = Caller(lambda: PtyCaller(master, slave, seen))
                caller.start()
                try:
                    code, _, _ = run_host(node.path, ["KESTOR.CFG"], env={
                        "KESTOR_DRIVES": "C=" + node.path,
                        "KESTOR_COM1": "tty:" + os.ttyname(slave)})
                finally:
                    os.close(slave)
                caller.join(CALL_SECONDS)
                self.assertEqual(code, 0)
                self.assertEqual(seen.get("speed"), expected)
                self.assertEqual(caller.received,
                                 denial_stream("John Doe", "Too Many Complaints")[1])


    def test_standard_io_is_the_callers_line(self):
        """The caller on standard input and output: no local keys come from
        there, and nothing but the door's bytes goes out."""
        node = self.node()
        env = dict(os.environ, KESTOR_DRIVES="C=" + node.path, KESTOR_COM1="stdio")
        proc = subprocess.Popen([kestor_bin(), "KESTOR.CFG"], cwd=node.path, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        caller = Caller(lambda: PipeCaller(proc))
        caller.start()
        caller.join(CALL_SECONDS)
        self.assertEqual(proc.wait(30), 0)
        self.assertEqual(caller.received, denial_stream("John Doe", "Too Many Complaints")[1])
        self.assertTrue(node.exists("KESTOR.USR"))

    def test_a_wrong_line_setting_stops_the_program(self):
        node = self.node()
        env = dict(os.environ, KESTOR_DRIVES="C=" + node.path, KESTOR_COM2="fd:1 irq:99")
        done = subprocess.run([kestor_bin(), "KESTOR.CFG"], cwd=node.path, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"KESTOR_COM2", done.stderr)
        self.assertFalse(node.exists("KESTOR.USR"), "the door never ran")


class DeadPort(unittest.TestCase):
    """A port with nothing attached, carrier and CTS off, as a broken node
    has it: the door sends its screen without waiting for CTS and ends at
    its first key wait with the carrier message, within seconds (the two
    seconds the door gives a line to show carrier, and the screen), not
    after the two minutes a caller may hold the output, on both programs.
    KESTOR.COM on DOSBox's dummy port, whose modem lines are all off; the
    Linux program on a terminal line whose modem lines read off
    (tests/harness/dead_port.cpp, preloaded)."""

    # Far below the two minutes of the hold, far above the few seconds the
    # run takes.
    DEADLINE = 60

    def node(self):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["GAP", "C:\\"])
        node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="2400"))
        node.write("KESTOR.LST", LOCK_LIST, ctrl_z=True)
        return node

    def assert_ended_at_the_wait(self, node, code, screen):
        self.assertEqual(code, 0)
        self.assertTrue(node.exists("KESTOR.USR"))
        rows = [screen_row(screen, row) for row in range(1, 24)]
        self.assertTrue(any(LOSS_OF_CARRIER in row for row in rows), "\n".join(rows))

    def test_a_port_with_nothing_attached_ends_the_door_at_once_on_dos(self):
        node = self.node()
        started = time.monotonic()
        code, screen = dosbox.run_dos(node.path, "KESTOR.CFG", timeout=self.DEADLINE,
                                      extra_conf="[serial]\nserial1=dummy\n")
        self.assertLess(time.monotonic() - started, self.DEADLINE)
        self.assert_ended_at_the_wait(node, code, screen)

    def test_a_port_with_nothing_attached_ends_the_door_at_once_on_linux(self):
        node = self.node()
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        dead_port = os.path.join(os.path.dirname(kestor_bin()), "libkestor_dead_port.so")
        try:
            code, screen, _ = run_host(node.path, ["KESTOR.CFG"], timeout=self.DEADLINE, env={
                "KESTOR_DRIVES": "C=" + node.path, "KESTOR_COM1": "tty:" + os.ttyname(slave),
                "LD_PRELOAD": dead_port})
        finally:
            os.close(slave)
        self.assert_ended_at_the_wait(node, code, screen)


class PipeCaller:
    """A child's standard output and input as the Caller reads and writes them."""

    def __init__(self, proc):
        self.proc = proc
        self.timeout = None

    def settimeout(self, seconds):
        self.timeout = seconds

    def recv(self, size):
        fd = self.proc.stdout.fileno()
        ready, _, _ = select.select([fd], [], [], self.timeout)
        if not ready:
            raise socket.timeout()
        return os.read(fd, size)

    def sendall(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        self.proc.stdout.close()


class PtyCaller:
    """A pseudo-terminal's master as the Caller reads it; the terminal's
    speed is noted when the door first sends, as the door has programmed the
    port by then, through the test's own descriptor of the terminal."""

    def __init__(self, master, slave, seen):
        self.master = master
        self.slave = slave
        self.seen = seen
        self.timeout = None

    def settimeout(self, seconds):
        self.timeout = seconds

    def recv(self, size):
        ready, _, _ = select.select([self.master], [], [], self.timeout)
        if not ready:
            raise socket.timeout()
        try:
            data = os.read(self.master, size)
        except OSError:
            return b""  # every slave descriptor is closed
        if "speed" not in self.seen:
            self.seen["speed"] = termios.tcgetattr(self.slave)[5]
        return data

    def sendall(self, data):
        os.write(self.master, data)

    def close(self):
        os.close(self.master)


if __name__ == "__main__":
    unittest.main()
