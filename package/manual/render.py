"""Renders the sysop's manual from its templates and the shared tables:

    render.py doc OUT   KESTOR.DOC: code page 437, CR LF, lines of at most 79
    render.py man OUT   kestor(1): a roff manual page
    render.py help OUT  the Linux program's --help text, as a C++ header

A template line @NAME@ stands for the table NAME of tables.py
(@DOSBOX_RECIPE@ for the README's DOSBox section, @README:TITLE@ for the
README's section "### TITLE", its wrapper scripts kept in one place); lines
that begin with #: are notes for the maintainers and are left out.
"""
import os
import sys
import textwrap

import tables

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "..", "README.md")
# The README's section that KESTOR.DOC repeats, the recipe kept in one place.
DOSBOX_SECTION = "KESTOR.COM under DOSBox on a Linux board"
DOC_WIDTH = 79
DOC_TERM_INDENT = 2
DOC_TEXT_INDENT = 24


def template_lines(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if not line.startswith("#:")]


def rows_of(name, linux_only_marked=True):
    """(term, text) rows of a table; in KESTOR.DOC the settings of the Linux
    program alone say so."""
    rows = getattr(tables, name)
    if name == "SETTINGS":
        if not linux_only_marked:
            return [(term, text) for term, _, text in rows]
        return [(term, text if where == "both" else "Linux program: " + text)
                for term, where, text in rows]
    return rows


def doc_table(rows):
    """Term at the left, text wrapped beside it (under it when the term is long)."""
    out = []
    indent = " " * DOC_TEXT_INDENT
    for term, text in rows:
        head = " " * DOC_TERM_INDENT + term
        wrapped = textwrap.wrap(text, DOC_WIDTH - DOC_TEXT_INDENT)
        if len(head) < DOC_TEXT_INDENT - 1:
            out.append(head.ljust(DOC_TEXT_INDENT) + wrapped[0])
            wrapped = wrapped[1:]
        else:
            out.append(head)
        out += [indent + line for line in wrapped]
    return out


def readme_section(title):
    """A section of the README as plain text: its lines without the heading
    and the Markdown backticks."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## %s\n" % title) + len(title) + 5
    end = text.find("\n## ", start)
    return text[start:end].replace("`", "").strip("\n").split("\n")


def readme_subsection(title):
    """A ### section of the README as plain text: its lines without the
    heading and the Markdown backticks, and without the paragraphs that
    name the tests."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n### %s\n" % title) + len(title) + 6
    ends = [at for at in (text.find("\n### ", start), text.find("\n## ", start)) if at >= 0]
    paragraphs = text[start:min(ends)].replace("`", "").strip("\n").split("\n\n")
    kept = [p for p in paragraphs if "tests/e2e/" not in p]
    return "\n\n".join(kept).split("\n")


def readme_title(line):
    """The title of a template line @README:TITLE@, or None."""
    if line.startswith("@README:") and line.endswith("@"):
        return line[len("@README:"):-1]
    return None


def render_doc():
    out = []
    for line in template_lines("KESTOR.DOC.in"):
        if line == "@DOSBOX_RECIPE@":
            out += readme_section(DOSBOX_SECTION)
        elif readme_title(line):
            out += readme_subsection(readme_title(line))
        elif line.startswith("@") and line.endswith("@"):
            out += doc_table(rows_of(line.strip("@")))
        else:
            out.append(line)
    for number, line in enumerate(out, 1):
        if len(line) > DOC_WIDTH:
            raise SystemExit("KESTOR.DOC line %d is longer than %d: %r" % (number, DOC_WIDTH, line))
    return "".join(line + "\r\n" for line in out).encode("cp437")


def roff_escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def roff_text(lines):
    """README text as roff: paragraphs filled, indented blocks (scripts and
    recipes) kept line for line."""
    out = []
    in_block = False
    for line in lines:
        block = line.startswith("    ")
        if block != in_block and line:
            out += [".nf", ".RS"] if block else [".RE", ".fi", ".PP"]
            in_block = block
        if not line:
            if not in_block:
                out.append(".PP")
        else:
            out.append(roff_escape(line[4:] if block else line))
    if in_block:
        out += [".RE", ".fi"]
    return out


def render_man():
    out = []
    for line in template_lines("kestor.1.in"):
        if readme_title(line):
            out += roff_text(readme_subsection(readme_title(line)))
        elif line.startswith("@") and line.endswith("@"):
            for term, text in rows_of(line.strip("@"), linux_only_marked=False):
                out += [".TP", "\\fB%s\\fR" % roff_escape(term), roff_escape(text)]
        else:
            out.append(line)
    return ("\n".join(out) + "\n").encode("utf-8")


# The command line, as --help gives it before the shared tables.
HELP_HEAD = [
    "Usage: kestor CONFIG-FILE [/L | IRQ]",
    "       kestor --watch [NODE]",
    "       kestor --check [LIST [NAME]]",
    "       kestor --help | --version",
    "",
    "The door lock for a BBS node, run by the node's door script in front of a",
    "real door: a caller on the lock list KESTOR.LST of the current directory",
    "is shown the denial screen and leaves the marker file KESTOR.USR.",
    "",
]
HELP_ARGUMENTS = [
    ("CONFIG-FILE", "the door's configuration file: the BBS type on line 1, the "
                    "drop file's directory on line 2, the locked port speed on line 5"),
    ("/L", "a local logon: the door asks for the caller's name at the keyboard"),
    ("IRQ", "0 to 15: the interrupt line of a serial port that has a nonstandard one"),
    ("--watch", "lists the doors running now whose consoles this user may watch: node, "
                "caller, what the door is doing, time on, line"),
    ("--watch NODE", "shows the door of that node (a number, a socket's name such as "
                     "node1-2, or a socket's path) on this terminal, kept up to date, and "
                     "makes this terminal's keys the door's local keyboard: F6, F7, F9, "
                     "F10, Home, Alt+D, typing in the chat. Ctrl+] detaches and leaves "
                     "the door running."),
    ("--check [LIST]", "checks the lock list (KESTOR.LST when none is named) by the "
                       "door's own rules: lists each entry as the door compares it (the "
                       "name capitalised and cut at 30, the reason as shown, cut at 70) "
                       "and warns, by line number, of the entries below. Exit code 0 "
                       "without warnings, 1 with, or when the list is missing or cannot "
                       "be read."),
    ("--check LIST NAME", "the same, and then whether the door would lock the caller "
                          "of that name, by which line and with which reason, or that he "
                          "passes (the exempt name always does)."),
]
HELP_SECTIONS = [
    ("Warnings of --check:", "CHECK_WARNINGS"),
    ("Settings, from the environment:", "SETTINGS"),
    ("Lines for KESTOR_COM1 .. KESTOR_COM4:", "LINE_KINDS"),
    ("Options after a line, each after a blank:", "LINE_OPTIONS"),
    ("Exit codes:", "EXIT_CODES"),
]


def render_help():
    """The --help text, wrapped as KESTOR.DOC's tables are, as a header that
    defines it as kUsageText."""
    out = HELP_HEAD + doc_table(HELP_ARGUMENTS)
    for title, name in HELP_SECTIONS:
        out += ["", title] + doc_table(rows_of(name, linux_only_marked=False))
    text = "\n".join(out) + "\n"
    assert ")usage\"" not in text
    return ("// Made by package/manual/render.py from its shared tables.\n"
            "constexpr char kUsageText[] = R\"usage(" + text + ")usage\";\n").encode("utf-8")


def main():
    kind, target = sys.argv[1], sys.argv[2]
    data = {"doc": render_doc, "man": render_man, "help": render_help}[kind]()
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
