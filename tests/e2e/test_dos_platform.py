"""The dos platform layer on DOS itself: PCHECK.COM (tests/dosbox/pcheck.cpp)
under DOSBox, the results it writes and the screen it leaves.

Each run writes R_<COMMAND>.TXT of key=value lines; its exit procedure
creates X_<COMMAND>.TXT.
"""
import os
import shutil
import tempfile
import unittest

from dosbox import run_dos, screen_text

PROGRAM = "PCHECK.COM"
COLUMNS = 80


class Node:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kestor-pcheck-")
        os.mkdir(os.path.join(self.path, "SUB"))
        with open(os.path.join(self.path, "KEEP.TXT"), "wb") as f:
            f.write(b"kept text")

    def run(self, args, **kwargs):
        return run_dos(self.path, args, program=PROGRAM, timeout=60, **kwargs)

    def results(self, command):
        with open(os.path.join(self.path, "R_%s.TXT" % command.upper()), "rb") as f:
            lines = f.read().decode("cp437").split("\r\n")
        return dict(line.split("=", 1) for line in lines if line)

    def exists(self, *parts):
        return os.path.exists(os.path.join(self.path, *parts))

    def read(self, *parts):
        with open(os.path.join(self.path, *parts), "rb") as f:
            return f.read()


class DosPlatform(unittest.TestCase):
    def node(self):
        node = Node()
        self.addCleanup(shutil.rmtree, node.path, True)
        return node

    def assertResults(self, results, expected):
        for key, value in expected.items():
            self.assertEqual(results.get(key), str(value), key)

    def test_arguments_split_on_blanks_and_tabs_as_typed(self):
        cases = [
            ("args", ["args"]),
            ("args one Two  three\tfour", ["args", "one", "Two", "three", "four"]),
            ("args C:\\BBS\\Door.Sys /n:3 -x", ["args", "C:\\BBS\\Door.Sys", "/n:3", "-x"]),
        ]
        for tail, words in cases:
            with self.subTest(tail=tail):
                node = self.node()
                code, _ = node.run(tail)
                self.assertEqual(code, 10)
                got = node.results("args")
                self.assertEqual(got["count"], str(len(words)))
                self.assertEqual([got["arg%d" % i] for i in range(1, len(words) + 1)], words)
                self.assertEqual(got["arg0"], "")
                self.assertEqual(got["arg%d" % (len(words) + 1)], "")
                self.assertTrue(node.exists("X_ARGS.TXT"))

    def test_files_return_dos_error_numbers(self):
        node = self.node()
        code, _ = node.run("files")
        self.assertEqual(code, 11)
        self.assertResults(node.results("files"), {
            "create": 0, "write": 0, "written": 11, "write0": 0, "close": 0,
            "open": 0, "read": 0, "text": "hello world",
            "seek": 0, "read2": 0, "text2": "wor",
            "readonly_write": 5, "close2": 0, "close_again": 6,
            "erase": 0, "open_erased": 2, "handle_erased": -1, "open_nodir": 3,
            "erase_erased": 2, "open_rw": 0, "write_rw": 0, "create_sub": 0,
            "create_new": 0, "create_new_there": 80,
        })
        self.assertFalse(node.exists("T1.DAT"))
        self.assertEqual(node.read("KEEP.TXT"), b"NEW" + b"kept text"[3:])
        self.assertTrue(node.exists("SUB", "MADE.TXT"))
        self.assertTrue(node.exists("NEW.DAT"))

    def test_drives_directories_and_dos_calls(self):
        node = self.node()
        code, _ = node.run("dirs")
        self.assertEqual(code, 12)
        got = node.results("dirs")
        self.assertResults(got, {
            "cwd_error": 0, "cwd": "C:\\", "drive": 2,
            "set_missing": 15, "drive_after_missing": 2,
            "cd_sub": 0, "cwd_sub": "C:\\SUB", "cd_missing": 3, "cd_root": 0,
            "set_z": 0, "drive_z": 25, "set_c": 0,
            "int_carry": 0, "int_bad_ax": 6, "int_bad_carry": 1,
        })
        self.assertEqual(got["int_version"], got["version"])
        self.assertGreaterEqual(int(got["version"]), 330)

    def test_environment_names_match_exactly(self):
        node = self.node()
        env = {"KTEST": "some value=x", "KTEST2": "two"}
        code, _ = node.run("env KTEST KTES KTEST2 ktest COMSPEC NOSUCH", env=env)
        self.assertEqual(code, 13)
        self.assertResults(node.results("env"), {
            "KTEST": "some value=x", "KTES": "", "KTEST2": "two", "ktest": "",
            "COMSPEC": "Z:\\COMMAND.COM", "NOSUCH": "",
        })

    def test_video_memory_and_cursor(self):
        node = self.node()
        code, screen = node.run("video")
        self.assertEqual(code, 14)
        self.assertResults(node.results("video"), {
            "peek": 0x4E48, "mode": 3, "cursor": 709, "hidden": 0x2000, "restored": 1,
        })
        text = "Hello from video"
        rows = screen_text(screen)
        expected = [
            "",
            text,
            "  " + text,
            "H" + text,          # moved onto itself one cell up: from the end
            text[1:] + "o",      # moved onto itself one cell down: from the start
            text,
        ]
        for row, line in enumerate(expected):
            self.assertEqual(rows[row], line.ljust(COLUMNS), "row %d" % row)
        self.assertEqual(screen[1], 0x1F)
        self.assertEqual(screen[2 * COLUMNS + 1], 0x4E)
        self.assertEqual(set(screen[6 * 2 * COLUMNS:]), {0x20, 0x1F})

    def test_keys_extended_keys_give_zero_then_scan_code(self):
        cases = [
            ("aZ", [97, 90]),
            ("~^", [13, 27]),
            ("!43!44!47!20", [0, 0x43, 0, 0x44, 0, 0x47, 0, 0x20]),
            ("#08#03 x", [8, 3, 32, 120]),
            ("<|>%", [60, 124, 62, 37]),
        ]
        for keys, codes in cases:
            with self.subTest(keys=keys):
                node = self.node()
                code, _ = node.run("keys %d" % len(codes), keys=keys)
                self.assertEqual(code, 15)
                self.assertResults(node.results("keys"), {
                    "pressed_before": 1, "codes": " ".join(map(str, codes)),
                    "pressed_after": 0,
                })

    def test_critical_error_fails_the_call_without_a_prompt(self):
        node = self.node()
        code, _ = node.run("crit")
        self.assertEqual(code, 16)
        # AH bit 3: fail allowed; bit 5: ignore allowed; fail is the choice.
        self.assertResults(node.results("crit"), {
            "answer8": 3, "answer56": 3, "answer32": 0, "answer48": 0, "answer16": 3,
            "answer0": 3,
        })

    def test_interrupt_thunks_delay_and_idle(self):
        node = self.node()
        code, _ = node.run("isr")
        self.assertEqual(code, 17)
        got = node.results("isr")
        self.assertResults(got, {
            "same_slot": 1, "second_slot": 1, "full": 0,
            "foreign_esp": "ABCD:0400", "counted": 1, "idle": "returned",
        })
        # 550 ms hold at least nine tick boundaries of 55 ms.
        self.assertGreaterEqual(int(got["delay_ticks"]), 9)

    def test_every_end_runs_the_exit_procedure_and_restores_the_vectors(self):
        node = self.node()
        code, _ = node.run("run")
        self.assertEqual(code, 18)
        got = node.results("run")
        self.assertResults(got, {
            "comspec": 0, "missing": 2,
            "child exit 5": 5, "child divide": 200, "child break": 0, "child vecs": 19,
        })
        self.assertEqual(node.read("CHILD.TXT").strip(), b"child")
        for vector in ("0", "35", "36"):
            self.assertEqual(got["after" + vector], got["before" + vector], vector)
        child = node.results("vecs")
        for vector in ("0", "35", "36"):
            self.assertEqual(child["vector" + vector], got["before" + vector], vector)
        for command in ("EXIT", "DIVIDE", "BREAK", "VECS", "RUN"):
            self.assertTrue(node.exists("X_%s.TXT" % command), command)
        self.assertNotIn("quotient", node.results("divide"))
        self.assertNotIn("after", node.results("break"))

    def test_return_from_main_ends_with_zero(self):
        node = self.node()
        code, _ = node.run("return")
        self.assertEqual(code, 0)
        self.assertTrue(node.exists("X_RETURN.TXT"))


if __name__ == "__main__":
    unittest.main()
