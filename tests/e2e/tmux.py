"""The Linux program in a real terminal: tmux runs it, send-keys types, and
capture-pane reads the screen, colours included when asked."""
import os
import shutil
import subprocess
import time
import uuid

from hostrun import kestor_bin


class Terminal:
    """One tmux session of 80 x 25 running the door in a node directory."""

    def __init__(self, node_dir, args, env=None, rows=25):
        if shutil.which("tmux") is None:
            raise RuntimeError("tmux is not installed")
        self.name = "kestor-" + uuid.uuid4().hex[:8]
        exports = " ".join(f"{k}='{v}'" for k, v in (env or {}).items())
        # tmux may drop what a pane writes right after it was spawned or just
        # before it dies, so the shell waits a moment on either side of the
        # door and passes its exit code on.
        command = f"sleep 0.2; cd '{node_dir}' && env {exports} TERM=xterm-256color '{kestor_bin()}' " + \
            " ".join(f"'{a}'" for a in args) + "; code=$?; sleep 0.3; exit $code"
        # The pane must outlive the door, so that its last screen can be read:
        # the option is set before the door is started in the pane.
        subprocess.run(["tmux", "new-session", "-d", "-s", self.name, "-x", "80", "-y", str(rows),
                        "sleep 600"], check=True)
        subprocess.run(["tmux", "set-option", "-t", self.name, "remain-on-exit", "on"],
                       check=True)
        subprocess.run(["tmux", "respawn-pane", "-k", "-t", self.name, command], check=True)

    def close(self):
        subprocess.run(["tmux", "kill-session", "-t", self.name], stderr=subprocess.DEVNULL)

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
