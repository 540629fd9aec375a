"""The Linux program in a real terminal: tmux runs it, send-keys types, and
capture-pane reads the screen, colours included when asked."""
import os
import shutil
import subprocess
import tempfile
import time
import uuid

from hostrun import kestor_bin


class Terminal:
    """One tmux session of 80 x 25 running the door in a node directory, or
    another program (such as a telnet client) when program names it."""

    def __init__(self, node_dir, args, env=None, rows=25, program=None):
        if shutil.which("tmux") is None:
            raise RuntimeError("tmux is not installed")
        self.name = "kestor-" + uuid.uuid4().hex[:8]
        exports = " ".join(f"{k}='{v}'" for k, v in (env or {}).items())
        # tmux may drop what a pane writes right after it was spawned or just
        # before it dies, so the shell waits a moment on either side of the
        # door. It keeps the door's exit code in a file: the pane's own
        # status is not always set yet when the pane shows as dead.
        self.status_file = os.path.join(tempfile.gettempdir(), self.name + ".status")
        command = f"sleep 0.2; cd '{node_dir}' && env {exports} TERM=xterm-256color '{program or kestor_bin()}' " + \
            " ".join(f"'{a}'" for a in args) + \
            f"; code=$?; echo $code > '{self.status_file}'; sleep 0.3; exit $code"
        # The pane must outlive the door, so that its last screen can be read:
        # the option is set before the door is started in the pane.
        subprocess.run(["tmux", "new-session", "-d", "-s", self.name, "-x", "80", "-y", str(rows),
                        "sleep 600"], check=True)
        subprocess.run(["tmux", "set-option", "-t", self.name, "remain-on-exit", "on"],
                       check=True)
        subprocess.run(["tmux", "respawn-pane", "-k", "-t", self.name, command], check=True)

    def close(self):
        subprocess.run(["tmux", "kill-session", "-t", self.name], stderr=subprocess.DEVNULL)
        if os.path.exists(self.status_file):
            os.remove(self.status_file)

    def resize(self, columns, rows):
        """Resizes the window, as a caller drags his terminal's corner."""
        subprocess.run(["tmux", "resize-window", "-t", self.name, "-x", str(columns), "-y",
                        str(rows)], check=True)

    def keys(self, *keys):
        subprocess.run(["tmux", "send-keys", "-t", self.name] + list(keys), check=True)

    def capture(self, colours=False):
        args = ["tmux", "capture-pane", "-p", "-S", "-100", "-t", self.name]
        if colours:
            args.append("-e")
        return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")

    def exited(self):
        out = subprocess.run(["tmux", "display-message", "-p", "-t", self.name,
                              "#{pane_dead} #{pane_dead_status}"],
                             stdout=subprocess.PIPE).stdout.decode().split()
        return out and out[0] == "1"

    def exit_status(self):
        """The door's exit code; a negative number is the signal that ended it."""
        if os.path.exists(self.status_file):
            with open(self.status_file) as f:
                code = int(f.read())
            return 128 - code if code > 128 else code  # 128 + N: signal N
        out = subprocess.run(["tmux", "display-message", "-p", "-t", self.name,
                              "#{pane_dead_status}:#{pane_dead_signal}"],
                             stdout=subprocess.PIPE).stdout.decode().strip()
        status, _, signal = out.partition(":")
        if signal not in ("", "0"):
            return -int(signal)
        return int(status or "0")  # this tmux leaves the status empty for 0

    def wait_for(self, predicate, timeout=10.0):
        """Polls the screen (bounded) until predicate(text) holds; returns the text."""
        deadline = time.monotonic() + timeout
        text = self.capture()
        while not predicate(text):
            if time.monotonic() > deadline:
                raise AssertionError("terminal never showed what was expected:\n" + text)
            time.sleep(0.05)
            text = self.capture()
        return text

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not self.exited():
            if time.monotonic() > deadline:
                raise AssertionError("the door did not end:\n" + self.capture())
            time.sleep(0.05)
        return self.exit_status()


PC_TO_ANSI = (0, 4, 2, 6, 1, 5, 3, 7)


def ansi_colours(attr):
    """A PC attribute as the (foreground 0-15, background 0-7) ANSI colours a
    16-colour terminal shows; blink is left out."""
    fg = PC_TO_ANSI[attr & 7] + (8 if attr & 8 else 0)
    return fg, PC_TO_ANSI[(attr >> 4) & 7]


def parse_cells(captured):
    """capture-pane -e output as rows of (character, foreground, background),
    the terminal's default colours read as light grey on black. tmux states
    only changes, so the colours carry over from one row to the next."""
    rows = []
    fg, bg, bold = 7, 0, False
    for line in captured.split("\n"):
        cells, i = [], 0
        while i < len(line):
            if line[i] == "\x1b" and line[i + 1:i + 2] == "[":
                end = line.index("m", i)
                params = [int(p or 0) for p in line[i + 2:end].split(";")]
                i = end + 1
                while params:
                    p = params.pop(0)
                    if p == 0:
                        fg, bg, bold = 7, 0, False
                    elif p == 1:
                        bold = True
                    elif 30 <= p <= 37:
                        fg = p - 30
                    elif p == 39:
                        fg = 7
                    elif 40 <= p <= 47:
                        bg = p - 40
                    elif p == 49:
                        bg = 0
                    elif 90 <= p <= 97:
                        fg = p - 90 + 8
                    elif 100 <= p <= 107:
                        bg = p - 100
                    elif p in (38, 48) and params[:1] == [5]:
                        colour = params[1]
                        params = params[2:]
                        if p == 38:
                            fg = colour
                        else:
                            bg = colour & 7
                continue
            shown = fg + 8 if bold and fg < 8 else fg
            cells.append((line[i], shown, bg))
            i += 1
        rows.append(cells)
    return rows
