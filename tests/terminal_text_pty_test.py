#!/usr/bin/env python3
"""Names and file text with control characters, on a terminal and in a pipe.

usage: terminal_text_pty_test.py PATH_TO_MORV

A target whose lines or whose name hold escape sequences (a window title
set, the screen cleared, a line erased), shown by the preview's diff, by
"Problem file:" and by an undo's messages: on a pseudo-terminal each
control character is shown as characters ("^[", "^G"), the preview's own
colours stay colours; to a pipe the bytes are written as they are.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE]
from preview_pty_test import terminal_output  # noqa: E402
from support import drive_env  # noqa: E402
from tally import Tally  # noqa: E402

TITLE = b"\x1b]0;owned\x07"       # sets the window's title
ERASE = b"\x1b[1A\x1b[2K"         # up a line, the line erased
NAME = b"t" + TITLE + b".txt"     # a target's name
# The preview's own colours, which a terminal is given as they are.
COLOURS = [b"\x1b[1m", b"\x1b[36m", b"\x1b[31m", b"\x1b[32m", b"\x1b[m"]

# (what, files of drive C, format file, runs before the one watched (to a
# pipe), arguments of the one watched, on a terminal: texts shown, and
# the same run to a pipe: its raw texts)
CASES = [
    ("a line of the file in the preview's diff",
     {b"t.txt": b"a\r\n" + ERASE + b"x\r\nb\r\n"}, b"~c:\\t.txt~\nb ^ c\n#end\n", [],
     ["-n", "--color=never", "job.fmt"],
     [b" ^[[1A^[[2Kx", b"-b", b"+c"], [b" " + ERASE + b"x"]),
    ("a line of the file among the preview's colours",
     {b"t.txt": ERASE + b"a\r\nb\r\n"}, b"~c:\\t.txt~\nb ^ c\n#end\n", [],
     ["-n", "--color=always", "job.fmt"],
     [b" ^[[1A^[[2Ka", b"\x1b[31m-b\x1b[m", b"\x1b[32m+c\x1b[m"], [b" " + ERASE + b"a"]),
    ("a name in the preview's headers",
     {NAME: b"b\r\n"}, b"~c:\\" + NAME + b"~\nb ^ c\n#end\n", [],
     ["-n", "--color=never", "job.fmt"],
     [b"--- c:\\t^[]0;owned^G.txt\t"], [b"--- c:\\" + NAME + b"\t"]),
    ("a name after Problem file:",
     {}, b"~c:\\" + NAME + b"~\nx ^\n#end\n", [], ["job.fmt"],
     [b"Problem file: c:\\t^[]0;owned^G.txt"], [b"Problem file: c:\\" + NAME]),
    ("a name in an undo's messages",
     {NAME: b"b\r\n"}, b"~c:\\" + NAME + b"~\nb ^ c\n#end\n", [["job.fmt"]],
     ["--undo", "job.fmt"],
     [b" c:\\t^[]0;owned^G.txt has been put back from c:\\dos\\backup\\backup0"],
     [b" c:\\" + NAME + b" has been put back"]),
]


def run_case(morv, files, job, before, args, on_terminal, in_pipe):
    top = tempfile.mkdtemp(prefix="morv-pty-text-")
    try:
        drive = os.path.join(top, "C")
        os.makedirs(os.path.join(drive, "dos"))
        with open(os.path.join(drive, "job.fmt"), "wb") as f:
            f.write(job)
        env = drive_env({"C": drive}, TERM="xterm")
        env.pop("NO_COLOR", None)
        problems = []

        def fresh_drive():
            for name, data in files.items():
                with open(os.path.join(drive.encode(), name), "wb") as f:
                    f.write(data)
            shutil.rmtree(os.path.join(drive, "dos", "backup"), ignore_errors=True)
            for earlier in before:
                subprocess.run([morv] + earlier, cwd=drive, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

        fresh_drive()
        shown, _ = terminal_output([morv] + args, env, drive)
        for text in on_terminal:
            if text not in shown:
                problems.append("terminal: no %r in %r" % (text, shown))
        plain = shown
        for text in on_terminal + COLOURS:
            plain = plain.replace(text, b"")
        for byte in (b"\x1b", b"\x07"):
            if byte in plain:
                problems.append("terminal: a raw %r in %r" % (byte, shown))
        fresh_drive()
        piped = subprocess.run([morv] + args, cwd=drive, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        for text in in_pipe:
            if text not in piped.stdout:
                problems.append("pipe: no %r in %r" % (text, piped.stdout))
        return problems
    finally:
        shutil.rmtree(top, ignore_errors=True)


def main():
    morv = os.path.abspath(sys.argv[1])
    tally = Tally(show_ok=True)
    for what, *case in CASES:
        tally.record(what, run_case(morv, *case))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
