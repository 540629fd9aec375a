"""The DOS archive as a sysop gets it from a file area: packed by
package/make_dist.py, unpacked with Debian's unzip. The names are 8.3 in
upper case, FILE_ID.DIZ comes first in its usual shape, every text file has
CR LF line ends (KESTOR.DOC code page 437 and lines of at most 79), and the
unpacked KESTOR.COM with the sample files takes the example caller to the
denial screen under DOSBox.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import dosbox

MAKE_DIST = os.path.join(dosbox.REPO, "package", "make_dist.py")
EXAMPLE_DOOR_SYS = os.path.join(dosbox.REPO, "examples", "node", "DOOR.SYS")
ARCHIVE = "KESTOR12.ZIP"
NAMES = ["FILE_ID.DIZ", "KESTOR.COM", "KCHECK.COM", "KESTOR.DOC", "KESTOR.CFG", "KESTOR.LST",
         "DOOR.BAT"]
TEXT_FILES = [name for name in NAMES if not name.endswith(".COM")]
DOS_NAME = re.compile(r"^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$")
# What the manual must cover, by the headings of its sections.
DOC_SECTIONS = ["Installing", "The batch file", "The configuration file and the BBS types",
                "The lock list, KESTOR.LST", "Settings", "The sysop's keys",
                "Kestor under DOSBox on a Linux board", "Troubleshooting"]
BBS_TYPES = ["GAP", "PCB", "SF", "RBBS", "WC", "TRIBBS", "WWIV"]


class DosArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kestor-dist-test-")
        subprocess.run(["/usr/bin/python3", MAKE_DIST,
                        os.path.join(dosbox.DOS_DIR, dosbox.DOOR), cls.work],
                       check=True, stdout=subprocess.DEVNULL)
        cls.archive = os.path.join(cls.work, ARCHIVE)
        cls.unpacked = os.path.join(cls.work, "unpacked")
        subprocess.run(["unzip", "-q", cls.archive, "-d", cls.unpacked], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def read(self, name):
        with open(os.path.join(self.unpacked, name), "rb") as f:
            return f.read()

    def test_the_archive_holds_the_files_in_order_with_dos_names(self):
        listing = subprocess.run(["unzip", "-Z1", self.archive], check=True,
                                 capture_output=True, text=True).stdout.split()
        self.assertEqual(listing, NAMES)
        for name in listing:
            self.assertRegex(name, DOS_NAME)
        self.assertEqual(sorted(os.listdir(self.unpacked)), sorted(NAMES))

    def test_the_programs_are_the_dos_build(self):
        for name in ("KESTOR.COM", "KCHECK.COM"):
            with open(os.path.join(dosbox.DOS_DIR, name), "rb") as f:
                self.assertEqual(self.read(name), f.read(), name)

    def test_text_files_end_every_line_with_cr_lf(self):
        for name in TEXT_FILES:
            data = self.read(name).rstrip(b"\x1a")
            self.assertTrue(data.endswith(b"\r\n"), name)
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), name)
            self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), name)

    def test_file_id_diz_has_ten_lines_of_45_at_most_and_the_version(self):
        lines = self.read("FILE_ID.DIZ").decode("cp437").split("\r\n")[:-1]
        self.assertLessEqual(len(lines), 10)
        self.assertTrue(all(len(line) <= 45 for line in lines), lines)
        self.assertIn("Kestor v1.2", lines[0])

    def test_the_manual_is_code_page_437_in_lines_of_79_and_covers_the_sysops_topics(self):
        text = self.read("KESTOR.DOC").decode("cp437")
        lines = text.split("\r\n")
        self.assertTrue(all(len(line) <= 79 for line in lines),
                        [line for line in lines if len(line) > 79])
        headings = [re.sub(r"^\d+\. ", "", line) for line in lines if re.match(r"^\d+\. ", line)]
        for section in DOC_SECTIONS:
            self.assertIn(section, headings)
        for bbs_type in BBS_TYPES:
            self.assertRegex(text, r"(?m)^  %s +\S" % bbs_type)
        self.assertIn("serial1=nullmodem", text)

    def test_the_unpacked_door_denies_the_example_caller_under_dosbox(self):
        node = os.path.join(self.work, "node")
        shutil.copytree(self.unpacked, node)
        shutil.copyfile(EXAMPLE_DOOR_SYS, os.path.join(node, "DOOR.SYS"))
        code, _, snapshot = dosbox.run_dos(node, "KESTOR.CFG", snap_keys="~",
                                           program_in_node=True)
        self.assertEqual(code, 0)
        self.assertIsNotNone(snapshot)
        shown = "\n".join(dosbox.screen_text(snapshot.screen))
        self.assertIn("John Doe, You Have Been Denied Access To This Door.", shown)
        self.assertIn("Reason: Too Many Complaints", shown)
        self.assertTrue(os.path.exists(os.path.join(node, "KESTOR.USR")))


if __name__ == "__main__":
    unittest.main()
