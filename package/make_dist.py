"""Writes the DOS archive KESTOR12.ZIP the way DOS file areas carry them:
FILE_ID.DIZ first, the program, its list check, its manual and the sample
files of the example node, all with 8.3 names in upper case and the text files with
CR LF line ends, packed by Info-ZIP's zip.

    make_dist.py KESTOR.COM OUT_DIR

KCHECK.COM comes from the directory of KESTOR.COM, where the dos build puts
both.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "manual"))
import render  # noqa: E402

ARCHIVE = "KESTOR12.ZIP"
SAMPLES = ("KESTOR.CFG", "KESTOR.LST", "DOOR.BAT")
# In the order they are packed; FILE_ID.DIZ first, as file areas read it.
CONTENTS = ("FILE_ID.DIZ", "KESTOR.COM", "KCHECK.COM", "KESTOR.DOC") + SAMPLES
DOS_NAME = re.compile(r"^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$")
DIZ_LINES = 10
DIZ_WIDTH = 45


def crlf(data):
    """Text with every line ended by CR LF, whatever it had."""
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def file_id_diz():
    text = read(os.path.join(HERE, "FILE_ID.DIZ"))
    lines = text.decode("cp437").splitlines()
    if len(lines) > DIZ_LINES or any(len(line) > DIZ_WIDTH for line in lines):
        raise SystemExit("FILE_ID.DIZ: at most %d lines of %d characters" % (DIZ_LINES, DIZ_WIDTH))
    return crlf(text)


def contents(com):
    files = {"FILE_ID.DIZ": file_id_diz(), "KESTOR.COM": read(com),
             "KCHECK.COM": read(os.path.join(os.path.dirname(com), "KCHECK.COM")),
             "KESTOR.DOC": render.render_doc()}
    for name in SAMPLES:
        files[name] = crlf(read(os.path.join(REPO, "examples", "node", name)))
    return files


def main():
    com, out_dir = sys.argv[1], sys.argv[2]
    files = contents(com)
    assert all(DOS_NAME.match(name) for name in files), files.keys()
    os.makedirs(out_dir, exist_ok=True)
    archive = os.path.abspath(os.path.join(out_dir, ARCHIVE))
    stage = tempfile.mkdtemp(prefix="kestor-dist-")
    try:
        for name in CONTENTS:
            with open(os.path.join(stage, name), "wb") as f:
                f.write(files[name])
        if os.path.exists(archive):
            os.remove(archive)
        # -X: no Unix extra fields; -D: no directory entries; -q: quiet.
        subprocess.run(["zip", "-X", "-D", "-q", archive] + list(CONTENTS), cwd=stage,
                       check=True)
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    print(archive)


if __name__ == "__main__":
    main()
