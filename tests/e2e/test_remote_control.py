"""Door control with a caller on the line, end to end on both programs: the
watchdogs' messages reach the caller, the sysop's F9 ends the wait, and every
end leaves the port closed with DTR on, the status rows blank and the local
colour light grey. Each BBS type's remote drop file opens its port at its
speed."""
import unittest

from dropfiles import callinfo_bbs, chain_txt, dorinfo1_def, pcboard_sys, sfdoors_dat, tribbs_sys
from node import TARGETS, Node, door_sys
from screen import screen_attr, screen_row
from test_serial import LOSS_OF_CARRIER, Run, denial_stream, run_door

DTR, RTS, OUT2 = 0x01, 0x02, 0x08
TIME_EXPIRED = "Sorry, your time has expired!"


def lines(screen):
    return [screen_row(screen, row).rstrip() for row in range(1, 26)]


class RemoteEnds(unittest.TestCase):
    def node(self, minutes="60"):
        node = Node()
        self.addCleanup(node.close)
        node.write("KESTOR.CFG", ["GAP", "C:\\BBS"])
        node.write("BBS\\DOOR.SYS", door_sys(name="John Doe", port="COM1:", speed="2400",
                                              minutes=minutes))
        node.write("KESTOR.LST", ["john doe=too many complaints"])
        return node

    def assert_ended_cleanly(self, target, result):
        self.assertEqual(result.code, 0)
        self.assertTrue(result.marked)
        for row in (24, 25):
            self.assertEqual(screen_row(result.screen, row).strip(), "")
            self.assertEqual(screen_attr(result.screen, 1, row), 0x07)
        if target == "dos":
            divisor, ier, _, mcr = result.uart_registers(1)
            self.assertEqual(divisor, 48)  # 2400 bits per second
            self.assertEqual(ier, 0)
            self.assertEqual(mcr & (DTR | RTS | OUT2), DTR)

    def test_the_caller_hears_why_the_door_ends(self):
        before_key, _ = denial_stream("John Doe", "Too Many Complaints")
        cases = [
            # (case, minutes, run on the host, run on DOS, the message)
            ("time used up", "0", Run(["KESTOR.CFG"], key=None),
             Run(["KESTOR.CFG"], key=None), TIME_EXPIRED),
        ]
        for target in TARGETS:
            for name, minutes, host_run, dos_run, message in cases:
                with self.subTest(target=target, case=name):
                    result = run_door(target, self.node(minutes), host_run if target == "host"
                                      else dos_run)
                    self.assertTrue(result.received.startswith(before_key))
                    self.assertIn(message.encode(), result.received[len(before_key):])
                    self.assertIn(message, lines(result.screen))
                    self.assert_ended_cleanly(target, result)

    def test_a_call_without_carrier_ends_at_the_first_wait(self):
        for target in TARGETS:
            with self.subTest(target=target):
                run = Run(["KESTOR.CFG"], key=None, hang_up=target == "host",
                          carrier=target == "host")
                result = run_door(target, self.node(), run)
                self.assertIn(LOSS_OF_CARRIER, lines(result.screen))
                self.assert_ended_cleanly(target, result)

    def test_f9_at_the_local_keyboard_ends_the_wait_at_once(self):
        before_key, _ = denial_stream("John Doe", "Too Many Complaints")
        for target in TARGETS:
            with self.subTest(target=target):
                result = run_door(target, self.node(), Run(["KESTOR.CFG"], key=None,
                                                           local_keys="!43"))
                # The door's last words: the colour reset of its end, no clear.
                self.assertEqual(result.received, before_key + b"\x1b[0;37;40m")
                self.assertIn("< ENTER >", lines(result.screen))
                self.assert_ended_cleanly(target, result)


class RemoteDropFiles(unittest.TestCase):
    """Every format's port and speed: the caller on COM2 gets the denial
    screen, and on DOS the UART runs at the file's speed."""

    FILES = {
        "GAP": {"DOOR.SYS": None},
        "RBBS": dorinfo1_def("John", "Doe", port="COM2", speed="9600 BAUD,N,8,1"),
        "WC": callinfo_bbs("John Doe", speed_code="3", port="COM2"),
        "SF": sfdoors_dat("John Doe", speed="9600", port="2"),
        "TRIBBS": tribbs_sys("John Doe", speed="9600", port="2"),
        "WWIV": chain_txt("John Doe", speed="9600", port="2"),
        "PCB": pcboard_sys("John Doe", speed="9600", port="2"),
    }

    def test_the_drop_file_names_the_port_and_speed(self):
        _, whole = denial_stream("John Doe", "X")
        for target in TARGETS:
            for keyword, files in self.FILES.items():
                with self.subTest(target=target, keyword=keyword):
                    node = Node()
                    self.addCleanup(node.close)
                    node.write("KESTOR.CFG", [keyword, "C:\\BBS"])
                    node.write("KESTOR.LST", ["john doe=x"])
                    for name, data in files.items():
                        if data is None:
                            node.write("BBS\\" + name,
                                       door_sys(name="John Doe", port="COM2:", speed="9600"))
                        else:
                            node.write("BBS\\" + name, data=data)
                    result = run_door(target, node, Run(["KESTOR.CFG"], com=2))
                    self.assertEqual(result.code, 0)
                    self.assertTrue(result.marked)
                    self.assertEqual(result.received, whole)
                    if target == "dos":
                        self.assertEqual(result.uart_registers(2)[0], 12)  # 9600


if __name__ == "__main__":
    unittest.main()
