"""What a Linux user expects of the command line: --help prints the usage
with every setting, the line kinds and the exit codes, --version the version,
both with exit code 0 and without touching the node; a setting or a
configuration the door cannot use ends it with exit code 1 and a message on
standard error that says what it expected."""
import os
import re
import subprocess
import tempfile
import unittest

from hostrun import kestor_bin

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(*args, env=None, files=None):
    with tempfile.TemporaryDirectory() as cwd:
        for name, data in (files or {}).items():
            with open(os.path.join(cwd, name), "wb") as f:
                f.write(data)
        done = subprocess.run([kestor_bin(), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=10,
                              env=dict(os.environ, KESTOR_CONSOLE="off", **(env or {})))
        return done, sorted(set(os.listdir(cwd)) - set(files or {}))


class CommandLine(unittest.TestCase):
    def test_help_names_every_setting_line_kind_and_exit_code(self):
        done, left = run("--help")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(left, [])
        text = done.stdout.decode()
        self.assertTrue(text.startswith("Usage: kestor CONFIG-FILE [/L | IRQ]\n"), text)
        with open(os.path.join(REPO, "README.md")) as f:
            # The serial ports' settings are one row, KESTOR_COM1 .. KESTOR_COM4.
            settings = {"KESTOR_COM1 .. KESTOR_COM4" if name.startswith("KESTOR_COM") else name
                        for name in re.findall(r"`(KESTOR_[A-Z_0-9n]+)", f.read())}
        for name in sorted(settings) + ["fd:N", "listen:", "connect:", "tty:", "stdio",
                                        "raw", "paced", "Exit codes:", "--check LIST NAME",
                                        "Warnings of --check:"]:
            self.assertIn(name, text)

    def test_settings_and_types_it_cannot_use_say_what_it_expected(self):
        config = {"KESTOR.CFG": b"GAP\r\nC:\\\r\n"}
        pairs = "is no drive=directory pair (such as C=/srv/bbs,D=/mnt/files)"
        cases = [
            ("a colon for the equals sign", {"KESTOR_DRIVES": "C:/srv"}, config,
             "kestor: KESTOR_DRIVES: 'C:/srv' " + pairs),
            ("no directory", {"KESTOR_DRIVES": "C=/srv,D="}, config,
             "kestor: KESTOR_DRIVES: 'D=' " + pairs),
            ("no drive letter", {"KESTOR_DRIVES": "/srv/bbs"}, config,
             "kestor: KESTOR_DRIVES: '/srv/bbs' " + pairs),
            ("an unknown BBS type", {}, {"KESTOR.CFG": b"SYNC\r\nC:\\\r\n"},
             "kestor: Error in configuration--invalid BBS type 'SYNC'! "
             "Valid BBS types: GAP PCB SF RBBS WC TRIBBS WWIV DOOR32"),
        ]
        for what, env, files, message in cases:
            with self.subTest(what):
                done, left = run("KESTOR.CFG", env=env, files=files)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr.decode().splitlines())
                # The fault's line in the log is all the run leaves.
                self.assertEqual(left, ["KESTOR.LOG"])

    def test_version(self):
        done, _ = run("--version")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"kestor 1.2\n")


if __name__ == "__main__":
    unittest.main()
