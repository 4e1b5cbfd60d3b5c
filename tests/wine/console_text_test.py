#!/usr/bin/env python3
"""A file's control characters at a console of Wine's own.

usage: console_text_test.py MORV_EXE   (MORV_WINE_RUN and MORV_WINEPREFIX set)

The preview of a target whose line holds an escape sequence (a line up, the
line erased), run at a console that Wine draws on a pseudo-terminal: the
console shows the sequence as characters ("^[[1A^[[2K"), so the line and
the one before it stay on the screen. What reaches the terminal is Wine's
drawing, not the program's bytes, so the text is looked for in it.
"""

import os
import pty
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(os.path.dirname(HERE), "e2e"), os.path.dirname(HERE)]
from backends.wine import lay_out  # noqa: E402
from help_console_test import Child, read_for, text_of  # noqa: E402
from tally import Tally  # noqa: E402

JOB = b"~c:\\t.txt~\r\nb ^ c\r\n#end\r\n"
TARGET = b"a\r\n\x1b[1A\x1b[2Kx\r\nb\r\n"
SHOWN = b"^[[1A^[[2Kx"


def main():
    exe = os.path.abspath(sys.argv[1])
    top = tempfile.mkdtemp(prefix="morv-wine-console-")
    tally = Tally()
    try:
        os.makedirs(os.path.join(top, "C", "dos"))
        for name, data in (("job.fmt", JOB), ("t.txt", TARGET)):
            with open(os.path.join(top, "C", name), "wb") as f:
                f.write(data)
        undo = lay_out(top)
        try:
            pid, fd = pty.fork()
            if pid == 0:
                os.chdir(os.path.join(top, "C"))
                run = os.environ["MORV_WINE_RUN"]
                os.execv(run, [run, exe, "-n", "--color=never", "c:\\job.fmt"])
            child = Child(pid)
            seen, end = b"", time.monotonic() + 60
            while child.alive() and time.monotonic() < end:
                seen += read_for(fd, 0.1)
            seen += read_for(fd, 0.5)
            if child.alive():
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            tally.record("the preview ends with status 0",
                         [] if child.status == 0 else ["status %r" % child.status])
            text = text_of(seen)
            tally.record("the escape sequence is shown as characters",
                         [] if SHOWN in text else ["not shown: %r in %r" % (SHOWN, text)])
        finally:
            undo()
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
