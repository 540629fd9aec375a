"""KESTOR.COM under DOSBox, headless, for the end-to-end tests.

run_dos() mounts a node directory as C:, optionally queues local keystrokes
with KEYQ.COM, runs the door, and reads back its exit code (written by an
`if errorlevel` chain) and the text screen (saved by VIDSAVE.COM). With
snap_keys, SNAP.COM also copies the screen the door shows when it first
waits for a key, and types those keys then.

The DOS programs come from the dos build directory: $KESTOR_DOS_DIR, or
build/dos of the repository this file is in.
"""
import collections
import os
import re
import shutil
import subprocess
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOS_DIR = os.environ.get("KESTOR_DOS_DIR", os.path.join(REPO, "build", "dos"))

DOOR = "KESTOR.COM"
TOOLS = ("KEYQ.COM", "VIDSAVE.COM")
SNAP = "SNAP.COM"
# The run itself is a batch file in the node: DOSBox 0.74 aborts on an
# [autoexec] section of more than a few KB, and the exit-code chain is ~20 KB.
BATCH_FILE = "KRUN.BAT"
EXIT_FILE = "KEXIT.TXT"
SCREEN_FILE = "KSCREEN.BIN"
SNAP_FILE = "KSNAP.BIN"
SCRATCH_FILES = (BATCH_FILE, EXIT_FILE, SCREEN_FILE, SNAP_FILE)
SCREEN_BYTES = 4000
# SNAP.COM's file: the screen, then the cursor column and row from 0.
SNAP_BYTES = SCREEN_BYTES + 2
# What the BIOS keyboard buffer holds.
MAX_KEYSTROKES = 15
# A DOS command line: the tail after the program name.
MAX_TAIL = 126

# Each section replaces the keys it names in the defaults; see run_dos.
DEFAULT_CONF = {
    "sdl": {"fullscreen": "false", "output": "surface", "autolock": "false"},
    "dosbox": {"machine": "svga_s3", "memsize": "4"},
    "render": {"frameskip": "0", "aspect": "false"},
    "cpu": {"core": "normal", "cputype": "auto", "cycles": "max"},
    "mixer": {"nosound": "true"},
    "midi": {"mpu401": "none", "mididevice": "none"},
    "sblaster": {"sbtype": "none"},
    "gus": {"gus": "false"},
    "speaker": {"pcspeaker": "false", "tandy": "off", "disney": "false"},
    "joystick": {"joysticktype": "none"},
    "serial": {"serial1": "disabled", "serial2": "disabled", "serial3": "disabled",
               "serial4": "disabled"},
    "dos": {"xms": "false", "ems": "false", "umb": "false"},
    "ipx": {"ipx": "false"},
}


class DosBoxError(RuntimeError):
    """DOSBox did not finish the run or left no result behind."""


# The screen as the program showed it when it first waited for a key: the
# 4000 bytes and the cursor (column, row), both counted from 1.
Snapshot = collections.namedtuple("Snapshot", "screen cursor")


def keystroke_count(keys):
    """The keystrokes KEYQ makes of a key string (see tests/dosbox/keyq.S);
    run_dos passes every blank as #20, so each is a keystroke."""
    count = 0
    i = 0
    while i < len(keys):
        i += 3 if keys[i] in "!#" else 1
        count += 1
    return count


def keyq_tail(keys):
    """The key string with the bytes the DOS shell would take for itself
    (redirection, pipes, batch variables, blanks it might trim) as #XX."""
    return re.sub(r"[ <>|%\"]", lambda m: "#%02X" % ord(m.group(0)), keys)


def errorlevel_chain(lo, hi, out, label):
    """Batch lines that write the exit code, known to be in lo..hi, to
    EXIT_FILE: a binary search of `if errorlevel` tests, since errorlevel N
    means 'N or more'."""
    lines = []
    if lo == hi:
        return ["echo %d>%s" % (lo, out), "goto %s" % label]
    mid = (lo + hi + 1) // 2
    high = "el%d_%d" % (mid, hi)
    lines.append("if errorlevel %d goto %s" % (mid, high))
    lines += errorlevel_chain(lo, mid - 1, out, label)
    lines.append(":" + high)
    lines += errorlevel_chain(mid, hi, out, label)
    return lines


def parse_conf(text):
    """Sections and keys of a DOSBox configuration text."""
    sections = {}
    current = None
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1].strip().lower(), {})
            continue
        if current is None or "=" not in line:
            raise ValueError("extra_conf: %r is not in a section or not key=value" % raw)
        key, value = line.split("=", 1)
        current[key.strip().lower()] = value.strip()
    if "autoexec" in sections:
        raise ValueError("extra_conf: run_dos writes [autoexec] itself")
    return sections


def snap_tail(keys):
    """The key string for SNAP.COM: as for KEYQ, and a first / as #2F, since
    SNAP takes /W alone for its write command."""
    tail = keyq_tail(keys)
    return "#2F" + tail[1:] if tail.startswith("/") else tail


def build_batch(program, args, keys, env, snap_keys=None):
    """The batch file that runs the program and saves its results."""
    # A clear screen and the cursor at the top left: what the program finds
    # at start is the same in every run.
    lines = ["@echo off", "cls"]
    lines += ["set %s=%s" % kv for kv in (env or {}).items()]
    if keys:
        lines.append("KEYQ " + keyq_tail(keys))
    if snap_keys is not None:
        lines.append(("SNAP " + snap_tail(snap_keys)).rstrip())
    lines.append(("%s %s" % (program, args)).rstrip())
    lines += errorlevel_chain(0, 255, EXIT_FILE, "saved")
    lines += [":saved", "VIDSAVE " + SCREEN_FILE]
    # After VIDSAVE, so that a message from SNAP stays off the saved screen.
    if snap_keys is not None:
        lines.append("SNAP /W " + SNAP_FILE)
    lines.append("exit")
    return "\r\n".join(lines) + "\r\n"


def build_conf(node_dir, extra_conf):
    sections = {name: dict(keys_) for name, keys_ in DEFAULT_CONF.items()}
    for name, values in parse_conf(extra_conf).items():
        sections.setdefault(name, {}).update(values)
    out = []
    for name, values in sections.items():
        out.append("[%s]" % name)
        out += ["%s=%s" % kv for kv in values.items()]
        out.append("")
    out += ["[autoexec]", "@echo off", 'mount c "%s"' % node_dir, "c:", BATCH_FILE]
    return "\n".join(out) + "\n"


def run_dos(node_dir, args, keys="", timeout=120, extra_conf="", env=None, program=DOOR,
            snap_keys=None, program_in_node=False):
    """Runs KESTOR.COM in node_dir (mounted as C:, the current drive) with the
    command tail args (a string, or a list joined with blanks).

    keys: local keystrokes in KEYQ syntax (~ Enter, ^ Escape, !XX extended
    key, #XX a character by code), at most 15. extra_conf: DOSBox
    configuration text whose keys replace the defaults, section by section
    (e.g. "[serial]\\nserial1=nullmodem port:5000"). env: variables the
    batch file sets before the run (the DOS shell stores names upper-case).
    program: another .COM of the dos build to run instead of the door.
    program_in_node: the program is the one already in node_dir (such as
    one unpacked from the archive), not a copy from the dos build.
    snap_keys: keys in KEYQ syntax, at most 15, that SNAP.COM types when the
    program first checks for a key and finds none (after the keys of keys
    are taken), having copied the screen just before.

    Returns (exit code 0..255, the 4000 bytes of the text screen); with
    snap_keys, (exit code, screen, Snapshot or None when the program never
    found the keyboard empty). The copied programs and the result files are
    removed afterwards, so the node holds only what the door left. Raises DosBoxError when DOSBox does not end
    within timeout seconds or leaves no result."""
    if not isinstance(args, str):
        args = " ".join(args)
    for queued in (keys, snap_keys or ""):
        if keystroke_count(queued) > MAX_KEYSTROKES:
            raise ValueError("the BIOS keyboard buffer holds %d keystrokes: %r"
                             % (MAX_KEYSTROKES, queued))
    if (len("KEYQ " + keyq_tail(keys)) > MAX_TAIL or len(args) + 1 > MAX_TAIL
            or len("SNAP " + snap_tail(snap_keys or "")) > MAX_TAIL):
        raise ValueError("a DOS command line holds %d characters" % MAX_TAIL)
    node_dir = os.path.abspath(node_dir)
    programs = (() if program_in_node else (program,)) + TOOLS + \
        ((SNAP,) if snap_keys is not None else ())
    # Everything DOS should see exists before DOSBox starts: it caches the
    # listing of a mounted directory.
    for name in SCRATCH_FILES:
        remove_any_case(node_dir, name)
    try:
        log = run_session(node_dir, build_batch(program, args, keys, env, snap_keys), programs,
                          extra_conf=extra_conf, timeout=timeout)
        code_text = read_result(node_dir, EXIT_FILE)
        screen = read_result(node_dir, SCREEN_FILE)
        if code_text is None or not code_text.strip().isdigit():
            raise DosBoxError("DOSBox wrote no exit code; its output:\n%s" % log)
        if screen is None or len(screen) != SCREEN_BYTES:
            raise DosBoxError("DOSBox saved no screen; its output:\n%s" % log)
        if snap_keys is None:
            return int(code_text.strip()), screen
        return int(code_text.strip()), screen, read_snapshot(node_dir)
    finally:
        for name in SCRATCH_FILES:
            remove_any_case(node_dir, name)


def run_session(node_dir, batch, programs, extra_conf="", callers=(), timeout=120,
                started=None):
    """Runs DOSBox on node_dir (mounted as C:, the current drive) until
    batch, the text of BATCH_FILE, ends the session, with the .COM programs
    of the dos build named in programs copied to C:\\ and the caller
    threads started once DOSBox runs and joined after it ended. extra_conf
    as for run_dos. started: called with the DOSBox process (a Popen) once
    it runs, e.g. to measure it or to end it early with kill(). Returns
    DOSBox's output; raises DosBoxError when DOSBox does not end within
    timeout seconds. The copied programs and the batch
    file are removed afterwards; what the batch file wrote stays."""
    node_dir = os.path.abspath(node_dir)
    for name in programs:
        if not os.path.isfile(os.path.join(DOS_DIR, name)):
            raise DosBoxError("%s is missing in %s: build the dos target" % (name, DOS_DIR))
    placed = []
    scratch = tempfile.mkdtemp(prefix="kestor-dosbox-")
    try:
        with open(os.path.join(node_dir, BATCH_FILE), "w", newline="") as f:
            f.write(batch)
        for name in programs:
            target = os.path.join(node_dir, name)
            if not os.path.exists(target):
                placed.append(target)
            shutil.copyfile(os.path.join(DOS_DIR, name), target)
        return run_conf(build_conf(node_dir, extra_conf), scratch, callers, timeout, started)
    finally:
        remove_any_case(node_dir, BATCH_FILE)
        for path in placed:
            remove_any_case(node_dir, os.path.basename(path))
        shutil.rmtree(scratch, ignore_errors=True)


def run_conf(conf_text, scratch, callers=(), timeout=120, started=None):
    """Runs one headless DOSBox session on the configuration conf_text
    (written to scratch, which is also DOSBox's home and working directory),
    with the caller threads started once DOSBox runs and joined after it
    ended; started as for run_session. Returns DOSBox's output; raises
    DosBoxError when DOSBox does not end within timeout seconds."""
    conf = os.path.join(scratch, "kestor.conf")
    with open(conf, "w") as f:
        f.write(conf_text)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=scratch)
    proc = subprocess.Popen(["dosbox", "-conf", conf, "-exit", "-noconsole"], cwd=scratch,
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    for caller in callers:
        caller.start()
    if started is not None:
        started(proc)
    try:
        log, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        log, _ = proc.communicate()
        raise DosBoxError("DOSBox did not end within %s s; its output:\n%s"
                          % (timeout, log.decode("latin-1"))) from None
    finally:
        for caller in callers:
            caller.join(timeout)
    return log.decode("latin-1")


def read_snapshot(node_dir):
    """SNAP.COM's copy as a Snapshot, or None when it wrote none."""
    data = read_result(node_dir, SNAP_FILE)
    if data is None:
        return None
    if len(data) != SNAP_BYTES:
        raise DosBoxError("SNAP.COM wrote %d bytes, not %d" % (len(data), SNAP_BYTES))
    column, row = data[SCREEN_BYTES], data[SCREEN_BYTES + 1]
    return Snapshot(data[:SCREEN_BYTES], (column + 1, row + 1))


def read_result(node_dir, name):
    for entry in os.listdir(node_dir):
        if entry.upper() == name:
            with open(os.path.join(node_dir, entry), "rb") as f:
                return f.read()
    return None


def feed_keys(node, feed, batch, tools):
    """Has FEED.COM (tests/dosbox/feed.S) type feed, in KEYQ syntax, into
    the program the batch runs next: the script in the node's KFEED.TXT,
    the tool among those the session copies."""
    node.write("KFEED.TXT", data=feed.encode("cp437"))
    batch.append("C:\\FEED C:\\KFEED.TXT")
    tools.append("FEED.COM")


def read_exit_code(node_dir, log):
    """The exit code the batch file wrote to KEXIT.TXT; DosBoxError with
    DOSBox's log when it wrote none."""
    code = read_result(node_dir, "KEXIT.TXT")
    if code is None:
        raise DosBoxError("the batch file wrote no exit code; DOSBox said:\n" + log)
    return int(code.strip())


def read_code_and_screen(node_dir, log):
    """The exit code (read_exit_code) and the screen VIDSAVE saved in
    KSCREEN.BIN; DosBoxError with DOSBox's log when the screen is missing."""
    code = read_exit_code(node_dir, log)
    screen = read_result(node_dir, "KSCREEN.BIN")
    if screen is None:
        raise DosBoxError("the batch file saved no screen; DOSBox said:\n" + log)
    return code, screen


def remove_any_case(node_dir, name):
    for entry in os.listdir(node_dir):
        if entry.upper() == name.upper():
            os.remove(os.path.join(node_dir, entry))


def screen_text(screen):
    """The 25 rows of a saved screen as text (characters only, CP437)."""
    chars = screen[0::2]
    return [chars[row * 80:(row + 1) * 80].decode("cp437") for row in range(25)]
