"""Door control end to end: how the Linux program ends when the system asks it
to, through the same exit path as every other end."""
import os
import signal
import time
import unittest

from hostrun import HostDoor
from node import Node, door_sys
from screen import screen_row


class Signals(unittest.TestCase):
    def test_termination_signals_run_the_shutdown(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                node = Node()
                self.addCleanup(node.close)
                node.write("KESTOR.CFG", ["GAP", "C:\\"])
                node.write("DOOR.SYS", door_sys(name="John Doe"))
                node.write("KESTOR.LST", ["john doe=x"])
                door = HostDoor(node.path, ["KESTOR.CFG"], env={"KESTOR_DRIVES": "C=" + node.path})
                # The marker is made just before the denial screen waits.
                deadline = time.monotonic() + 10
                while not node.exists("KESTOR.USR"):
                    self.assertLess(time.monotonic(), deadline, "the door never reached its wait")
                    time.sleep(0.02)
                door.process.send_signal(sig)
                code, screen = door.finish()
                self.assertEqual(code, 0)
                self.assertEqual(len(screen), 4000)
                self.assertEqual(screen_row(screen, 24).strip(), "")
                self.assertEqual(screen_row(screen, 25).strip(), "")


if __name__ == "__main__":
    unittest.main()
