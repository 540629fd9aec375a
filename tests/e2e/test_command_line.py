"""What a Linux user expects of the command line: --help prints the usage
with every setting, the line kinds and the exit codes, --version the version,
both with exit code 0 and without touching the node."""
import os
import re
import subprocess
import tempfile
import unittest

from hostrun import kestor_bin

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(*args):
    with tempfile.TemporaryDirectory() as cwd:
        done = subprocess.run([kestor_bin(), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=10)
        return done, os.listdir(cwd)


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
                                        "raw", "paced", "Exit codes:"]:
            self.assertIn(name, text)

    def test_version(self):
        done, _ = run("--version")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"kestor 1.2\n")


if __name__ == "__main__":
    unittest.main()
