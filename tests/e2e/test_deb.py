"""The Debian package of the Linux program, as make deb builds it with
CPack from the host build: its contents, lintian's verdict, and the packaged
program, unpacked, run on the packaged example node, where it denies the
example caller John Doe.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from hostrun import kestor_bin, run_host

CONTENTS = [
    "./usr/bin/kestor",
    "./usr/share/man/man1/kestor.1.gz",
    "./usr/share/doc/kestor/README.md",
    "./usr/share/doc/kestor/copyright",
    "./usr/share/doc/kestor/changelog.gz",
    "./usr/share/doc/kestor/examples/node/DOOR.BAT",
    "./usr/share/doc/kestor/examples/node/DOOR.SYS",
    "./usr/share/doc/kestor/examples/node/KESTOR.CFG",
    "./usr/share/doc/kestor/examples/node/KESTOR.LST",
]
EXAMPLE_NODE = "usr/share/doc/kestor/examples/node"


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kestor-deb-test-")
        config = os.path.join(os.path.dirname(kestor_bin()), "CPackConfig.cmake")
        subprocess.run(["cpack", "-G", "DEB", "--config", config, "-B", cls.work], check=True,
                       stdout=subprocess.DEVNULL)
        debs = [name for name in os.listdir(cls.work) if name.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.work, debs[0])
        cls.tree = os.path.join(cls.work, "tree")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.tree], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_package_holds_the_program_its_manual_page_and_documents(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, capture_output=True,
                                 text=True).stdout
        entries = {line.split()[5]: line.split()[0] for line in listing.splitlines()}
        for path in CONTENTS:
            self.assertIn(path, entries)
        self.assertEqual(entries["./usr/bin/kestor"], "-rwxr-xr-x")
        self.assertEqual(sorted(p for p, mode in entries.items() if not mode.startswith("d")),
                         sorted(CONTENTS))
        fields = subprocess.run(["dpkg-deb", "-f", self.deb, "Package", "Depends"], check=True,
                                capture_output=True, text=True).stdout
        self.assertIn("Package: kestor", fields)
        self.assertIn("libc6", fields)

    def test_lintian_finds_no_errors(self):
        done = subprocess.run(["lintian", self.deb], capture_output=True, text=True)
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], done.stdout)

    def test_the_manual_page_renders_without_warnings(self):
        done = subprocess.run(["man", "--warnings", "-l",
                               os.path.join(self.tree, "usr/share/man/man1/kestor.1.gz")],
                              capture_output=True, text=True,
                              env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        text = re.sub(r".\x08", "", done.stdout)
        for topic in ("KESTOR_EXEMPT", "KESTOR_DRIVES", "KESTOR_COM1", "KESTOR_VIDEO_DUMP",
                      "listen:", "EXIT STATUS", "KESTOR.LST"):
            self.assertIn(topic, text)

    def test_the_packaged_program_denies_the_example_caller_on_the_example_node(self):
        node = os.path.join(self.work, "node")
        shutil.copytree(os.path.join(self.tree, EXAMPLE_NODE), node)
        program = os.path.join(self.tree, "usr/bin/kestor")
        # Enter ends the denial screen's wait, as make run asks.
        code, _, _ = run_host(node, ["KESTOR.CFG"], keys=b"\r", binary=program,
                              env={"KESTOR_DRIVES": "C=" + node})
        self.assertEqual(code, 0)
        self.assertIn("KESTOR.USR", os.listdir(node))
        # The same caller made exempt passes: the list was what locked him.
        os.remove(os.path.join(node, "KESTOR.USR"))
        code, _, _ = run_host(node, ["KESTOR.CFG"], keys=b"\r", binary=program,
                              env={"KESTOR_DRIVES": "C=" + node, "KESTOR_EXEMPT": "John Doe"})
        self.assertEqual(code, 0)
        self.assertNotIn("KESTOR.USR", os.listdir(node))


if __name__ == "__main__":
    unittest.main()
