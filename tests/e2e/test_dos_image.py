"""KESTOR.COM's image: the code that only start-up runs (the configuration
and the drop-file readers) lies where the chat's and the shell's saved
screens go once start-up is over (platform/dos/com.ld), so nothing but
start-up may call it: a call from the rest of the door would run whatever
a saved screen left there. Checked on the linked image with objdump, in the
processor's 16-bit mode."""
import os
import re
import shutil
import subprocess
import unittest

from dosbox import DOS_DIR

ELF = os.path.join(DOS_DIR, "KESTOR.COM.elf")
MAP = os.path.join(DOS_DIR, "KESTOR.COM.map")
# The program's start-up (run/startup.cpp), which calls the configuration's
# reading (run/config.cpp) once.
START_UP_CALLERS = {"_Z11DoorStartupv"}


def symbol_address(map_text, name):
    found = re.search(r"^\s+0x([0-9a-f]+)\s+%s = \." % re.escape(name), map_text, re.M)
    if found is None:
        raise AssertionError("the map names no %s" % name)
    return int(found.group(1), 16)


class DosImage(unittest.TestCase):
    def test_nothing_after_start_up_calls_the_code_the_saved_screens_cover(self):
        if shutil.which("objdump") is None or not os.path.exists(ELF):
            self.skipTest("needs objdump and the dos build")
        with open(MAP) as f:
            map_text = f.read()
        start = symbol_address(map_text, "__screen_save_area")
        end = symbol_address(map_text, "__startonly_end")
        self.assertGreater(end, start, "the start-up code is where the saved screens go")
        listing = subprocess.run(["objdump", "-d", "-m", "i8086", ELF], capture_output=True,
                                 text=True, check=True).stdout
        function = None
        callers = set()
        for line in listing.splitlines():
            head = re.match(r"^([0-9a-f]+) <([^>]+)>:$", line)
            if head:
                function = (int(head.group(1), 16), head.group(2))
                continue
            jump = re.match(r"^\s*([0-9a-f]+):.*\t(?:call|j)\w*\s+([0-9a-f]+) <", line)
            if not jump or function is None:
                continue
            at, target = int(jump.group(1), 16), int(jump.group(2), 16)
            if not start <= at < end and start <= target < end:
                callers.add(function[1])
        self.assertTrue(callers, "start-up calls the code it reads the configuration with")
        self.assertEqual(set(), callers - START_UP_CALLERS)


if __name__ == "__main__":
    unittest.main()
