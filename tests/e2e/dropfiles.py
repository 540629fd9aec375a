"""Typical drop files of each BBS type, as the BBS would leave them for a
caller, for the end-to-end runs. Each builder returns {file name: bytes}."""
import struct


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def dorinfo1_def(first, last, port="COM0", speed="0 BAUD,N,8,1"):
    return {"DORINFO1.DEF": crlf(["KESTOR TEST BBS", "SYSOP", "SAM", port, speed, "0", first, last,
                                  "SPRINGFIELD, USA", "1", "20", "45"])}


def callinfo_bbs(name, speed_code="5", port="LOCAL"):
    lines = [name, speed_code, "Springfield, USA", "20", "45", "COLOR"] + [""] * 10 + \
        ["555-555-1212"] + [""] * 11 + [port, "", "", "", "Normal Connection", "", "1"]
    assert len(lines) == 35
    return {"CALLINFO.BBS": crlf(lines)}


def sfdoors_dat(name, speed="0", port="0"):
    lines = ["1", name, "SECRET", "John", speed, port, "45", "", "", "TRUE", "20"] + \
        [""] * 9 + ["FALSE", "", "", "1"]
    assert len(lines) == 24
    return {"SFDOORS.DAT": crlf(lines)}


def tribbs_sys(name, speed="0", port="0"):
    lines = ["1", name, "SECRET", "20", "Y", "Y", "45", "555-555-1212", "Springfield", "",
             "1", port, speed, "Y", "N", "N", "", "", "Johnny"]
    return {"TRIBBS.SYS": crlf(lines)}


def chain_txt(name, speed="0", port="0"):
    lines = ["1", "Johnny", name, "", "33", "M", "0", "12/22/26", "80", "25", "20", "0", "0",
             "1", "1", "2700", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "LOG.NET", speed, port]
    return {"CHAIN.TXT": crlf(lines)}


def door32_sys(name, comm="0", handle="0", speed="0", emulation="1", alias="Johnny"):
    lines = [comm, handle, speed, "Kestor Test BBS 1.0", "17", name, alias, "20", "45",
             emulation, "1"]
    return {"DOOR32.SYS": crlf(lines)}


def pcboard_sys(name, speed="Local", port="0", record=2):
    sys = bytearray(b" " * 128)
    sys[10:11] = b"0"
    sys[11:12] = b"Y"
    sys[18:23] = speed.ljust(5).encode()
    sys[23:25] = struct.pack("<H", record)
    sys[84:109] = name.ljust(25).encode()
    sys[109:111] = struct.pack("<h", 45)
    sys[111] = 1
    sys[125:126] = port.encode()
    users = bytearray()
    for n in range(1, 4):
        rec = bytearray(b" " * 400)
        rec[25:49] = f"CITY {n}".ljust(24).encode()
        rec[61:74] = "555-555-1212".ljust(13).encode()
        rec[107] = 20
        users += rec
    return {"PCBOARD.SYS": bytes(sys), "USERS": bytes(users)}


# Each BBS type's keyword, its drop file's name, and a builder for a local
# caller of a given name.
LOCAL_CALLERS = {
    "RBBS": ("DORINFO1.DEF", lambda n: dorinfo1_def(*n.split(" ", 1))),
    "WC": ("CALLINFO.BBS", callinfo_bbs),
    "SF": ("SFDOORS.DAT", sfdoors_dat),
    "TRIBBS": ("TRIBBS.SYS", tribbs_sys),
    "WWIV": ("CHAIN.TXT", chain_txt),
    "PCB": ("PCBOARD.SYS", pcboard_sys),
    "DOOR32": ("DOOR32.SYS", door32_sys),
}
