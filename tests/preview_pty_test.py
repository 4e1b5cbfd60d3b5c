#!/usr/bin/env python3
"""The preview's colours on a real terminal.

usage: preview_pty_test.py PATH_TO_MORV

Runs `morv -n job.fmt` with its output on a pseudo-terminal, in a scratch
drive C holding one target and one edit line, under each environment and
colour option of a table: the diff is coloured exactly when the table says
(a terminal, no NO_COLOR, TERM not dumb, unless --color decides). Nothing
on the drive changes.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE]
from support import drive_env, file_tree  # noqa: E402
from tally import Tally  # noqa: E402

JOB = b"~c:\\t.txt~\nb ^ c\n#end\n"
TARGET = b"a\r\nb\r\n"
TIMEOUT = 10.0

# (name, options before the format file, environment changes, coloured)
CASES = [
    ("a terminal shows colours", [], {}, True),
    ("NO_COLOR takes them away", [], {"NO_COLOR": "1"}, False),
    ("an empty NO_COLOR is no NO_COLOR", [], {"NO_COLOR": ""}, True),
    ("a dumb terminal shows none", [], {"TERM": "dumb"}, False),
    ("--color=auto is the default", ["--color=auto"], {}, True),
    ("--color=never on a terminal", ["--color=never"], {}, False),
    ("--color=always over NO_COLOR", ["--color=always"], {"NO_COLOR": "1"}, True),
]


def terminal_output(cmd, env, cwd):
    """Everything the program writes to a pty, and its exit status."""
    master, slave = os.openpty()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=slave, env=env, cwd=cwd)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], TIMEOUT)
        if not ready:
            proc.kill()
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the slave side is closed
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    return seen, proc.wait(timeout=TIMEOUT)


def run_case(morv, options, changes, coloured):
    top = tempfile.mkdtemp(prefix="morv-pty-")
    try:
        drive = os.path.join(top, "C")
        os.makedirs(os.path.join(drive, "dos"))
        for name, data in (("job.fmt", JOB), ("t.txt", TARGET)):
            with open(os.path.join(drive, name), "wb") as f:
                f.write(data)
        before = file_tree(top, dirs=True)
        env = drive_env({"C": drive}, TERM="xterm")
        env.pop("NO_COLOR", None)
        env.update(changes)
        out, status = terminal_output([morv, "-n"] + options + ["job.fmt"], env, drive)
        problems = []
        if status != 0:
            problems.append("exit status %d" % status)
        removed, added = (b"\033[31m-b\033[m", b"\033[32m+c\033[m") if coloured \
            else (b"\r\n-b\r\n", b"\r\n+c\r\n")
        if removed not in out or added not in out:
            problems.append("expected %s lines in %r" % (
                "coloured" if coloured else "plain", out))
        if not coloured and b"\033[" in out:
            problems.append("an escape sequence in %r" % out)
        if file_tree(top, dirs=True) != before:
            problems.append("the drive changed")
        return problems
    finally:
        shutil.rmtree(top, ignore_errors=True)


def main():
    morv = os.path.abspath(sys.argv[1])
    tally = Tally(show_ok=True)
    for name, options, changes, coloured in CASES:
        tally.record(name, run_case(morv, options, changes, coloured))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
