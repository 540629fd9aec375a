"""A BBS node directory for one end-to-end run, and the door run on either target.

Both targets see the same node: the DOS program with the directory mounted as
C:, the Linux program with C: mapped to it. Files are written with CR LF line
ends, as a DOS BBS writes them, unless a test asks for Unix ones.
"""
import os
import shutil
import tempfile

from dosbox import run_dos
from hostrun import run_host

TARGETS = ("host", "dos")


class Node:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kestor-node-")

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def write(self, name, lines=None, data=None, ctrl_z=False, line_end="\r\n"):
        """Writes a file from lines (each ended with line_end, CR LF unless
        told) or raw bytes."""
        if data is None:
            data = ("".join(line + line_end for line in lines)).encode("cp437")
        if ctrl_z:
            data += b"\x1a"
        full = os.path.join(self.path, *name.split("\\"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    def exists(self, name):
        """True when the file is there, whatever the letter case DOS gave it."""
        return name.upper() in (n.upper() for n in os.listdir(self.path))

    def run(self, target, args, keys=""):
        """Runs the door; returns (exit code, 4000-byte screen)."""
        if target == "dos":
            return run_dos(self.path, " ".join(args), keys=keys)
        env = {"KESTOR_DRIVES": "C=" + self.path}
        code, screen, _ = run_host(self.path, list(args), keys=host_keys(keys), env=env)
        return code, screen


def host_keys(keys):
    """The DOS key-queue syntax as the Linux program's scripted keystrokes."""
    out = bytearray()
    i = 0
    while i < len(keys):
        c = keys[i]
        if c == "~":
            out += b"\r"
        elif c == "^":
            out += b"\x1b"
        elif c == "!":
            out += HOST_EXTENDED[int(keys[i + 1:i + 3], 16)]
            i += 2
        elif c == "#":
            out.append(int(keys[i + 1:i + 3], 16))
            i += 2
        else:
            out += c.encode("cp437")
        i += 1
    return bytes(out)


HOST_EXTENDED = {
    0x40: b"\x1b[17~",  # F6
    0x41: b"\x1b[18~",  # F7
    0x43: b"\x1b[20~",  # F9
    0x44: b"\x1b[21~",  # F10
    0x47: b"\x1b[H",  # Home
    0x20: b"\x1bd",  # Alt+D
}


def door_sys(name="John Doe", port="COM0:", speed="0", minutes="60", graphics="GR",
             security="20", node=1):
    """A DOOR.SYS of the usual 52 lines with the fields the door reads."""
    lines = [port, speed, "8", str(node), "19200", "Y", "Y", "Y", "Y", name, "Springfield, USA",
             "555-555-1212", "555-555-1212", "SECRET", security, "42", "12-22-26", "3600",
             minutes, graphics, "23", "Y", "", "", "01-01-99", "17", "Z", "0", "0", "0", "0", "0",
             "12-01-26", "C:\\BBS\\FILES", "C:\\BBS", "Johnny", "00:00", "N"]
    return lines + ["0"] * 14


def listed_caller_node(test, speed="19200", reason="too many complaints"):
    """A node whose remote caller John Doe (on COM1 at speed) is on its lock
    list, removed when the test ends."""
    node = Node()
    test.addCleanup(node.close)
    node.write("KESTOR.CFG", ["GAP", "C:\\"])
    node.write("DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed=speed))
    node.write("KESTOR.LST", ["john doe=" + reason])
    return node
