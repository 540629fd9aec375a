"""KESTOR.COM's start-up messages under DOSBox stay readable after the door
ends, whatever the batch file does next: a batch file with ECHO on, whose
screen has scrolled to its bottom row, runs the door into one fault after
another, then /?, then writes a line of its own. Each message stays on the
screen, in order, and DOS writes below the last one, not over it.
"""
import unittest

import dosbox
from node import Node
from screen import ROWS, screen_row

FE = "\u25a0"  # the 0xFE glyph that begins every start-up message
AFTER = "WRITTEN AFTER THE DOOR"


class StartUpMessages(unittest.TestCase):
    def test_every_message_stays_readable_and_dos_writes_below_it(self):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["NOSUCH", "C:\\"])
        batch = ["@echo on", "cls"]
        # The screen fills and scrolls, so the door starts on the bottom row.
        batch += ["echo filler %d" % i for i in range(30)]
        batch += ["KESTOR.COM", "KESTOR.COM NOSUCH.CFG", "KESTOR.COM KESTOR.CFG",
                  "KESTOR.COM /?", "echo " + AFTER,
                  "VIDSAVE " + dosbox.SCREEN_FILE, "exit"]
        dosbox.run_session(node.path, "\r\n".join(batch) + "\r\n", ["KESTOR.COM", "VIDSAVE.COM"])
        screen = dosbox.read_result(node.path, dosbox.SCREEN_FILE)
        self.assertIsNotNone(screen, "VIDSAVE saved no screen")
        rows = [screen_row(screen, row).rstrip() for row in range(1, ROWS + 1)]
        wanted = [
            FE + " ERROR: Config file name not specified on command line!",
            FE + " ERROR: Unable to open file 'NOSUCH.CFG'!",
            FE + " Error in configuration--invalid BBS type 'NOSUCH'!",
            FE + " Valid BBS types: GAP PCB SF RBBS WC TRIBBS WWIV DOOR32",
            "Usage: KESTOR.COM config-file [/L | irq]",
            AFTER,
        ]
        shown = "\n".join(rows)
        at = -1
        for line in wanted:
            self.assertIn(line, rows, shown)
            self.assertGreater(rows.index(line), at, "in order:\n" + shown)
            at = rows.index(line)


if __name__ == "__main__":
    unittest.main()
