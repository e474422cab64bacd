#!/usr/bin/env python3
"""Writes the desktop entry of an executable from the template, its path as the Exec program.

  desktop_entry.py EXECUTABLE TEMPLATE TARGET

Exec follows the desktop entry rules: an argument is quoted only when it holds a reserved
character (launchers that split Exec on white space, as xdg-open's generic mode does, cannot run a
quoted program), inside quotes ", `, $ and \\ take a backslash, a literal % is written %%, and the
value's own string escapes (\\\\, \\n, \\t, \\r) are applied last, as readers undo them first."""
import sys

RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")
QUOTED_ESCAPES = set('"`$\\')
STRING_ESCAPES = {"\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r"}


def exec_argument(argument):
    """One argument as it is written in an Exec value."""
    text = argument.replace("%", "%%")
    if any(c in RESERVED for c in text):
        text = '"' + "".join("\\" + c if c in QUOTED_ESCAPES else c for c in text) + '"'
    return "".join(STRING_ESCAPES.get(c, c) for c in text)


def write_entry(executable, template, target):
    with open(template, encoding="utf-8") as source:
        entry = source.read()
    if "@EXECUTABLE@" not in entry:
        raise SystemExit(f"{template}: no @EXECUTABLE@ to replace")
    with open(target, "w", encoding="utf-8") as out:
        out.write(entry.replace("@EXECUTABLE@", exec_argument(executable)))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit("usage: desktop_entry.py EXECUTABLE TEMPLATE TARGET")
    write_entry(*sys.argv[1:])
