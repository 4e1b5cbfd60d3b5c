#!/usr/bin/env python3
"""Runs of morv.exe against files that another program holds open.

usage: held_files_test.py MORV_EXE HOLD_OPEN_EXE
with MORV_WINE_RUN and MORV_WINEPREFIX set as for the wine backend.

A file held without sharing (a viewer, a program that writes it) is waited
for a short while, said so once the wait passes a second, and then reported
with Windows' own text for a sharing violation; a holder that lets go within
the wait is no failure. A backup directory that another program has open,
as a folder window or an indexer keeps it, never holds a run up.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
from backends import wine  # noqa: E402
from e2e import BANNER, backup_msg, crlf  # noqa: E402
from support import file_tree  # noqa: E402
from tally import Tally  # noqa: E402

FMT = b"~c:\\t.txt~\nold ^ new\n#end\n"
SHARING = b"The process cannot access the file because it is being used by another process."
TIMEOUT = 60


def waiting(name):
    return b"Waiting for another program to let go of " + name + b"...\n"


BACKED_UP = BANNER + backup_msg(b"c:\\t.txt", 0)
C = os.path.join("C", "")
# Each case: what another program holds and how (hold_open.cc), whether it lets go once the run has
# said it waits, and what the run shows and leaves (the files of drive C
# that differ from the start: t.txt "old\n", dos/backup and job.fmt).
CASES = [
    dict(name="a target held without sharing fails its backup",
         hold=("file", "c:\\t.txt"), let_go=False,
         stdout=BANNER + b"Problem file: c:\\t.txt",
         stderr=waiting(b"c:\\t.txt") + b"Unable to open file for backup.: " + SHARING + b"\n",
         status=1, files={}),
    dict(name="a target a viewer shows is not replaced while it is shown",
         hold=("viewer", "c:\\t.txt"), let_go=False,
         stdout=BACKED_UP + b"Unable to rename 'temp.ffp' to c:\\t.txt\n",
         stderr=waiting(b"c:\\t.txt") + b"Rename Error!: " + SHARING + b"\n",
         status=2, files={"temp.ffp": b"new\r\n", "dos/backup/backup0": b"old\n"}),
    dict(name="a temp.ffp held without sharing fails the edit line",
         hold=("file", "c:\\temp.ffp"), let_go=False,
         stdout=BACKED_UP + b"\nFilename - temp.ffp\n",
         stderr=waiting(b"temp.ffp") + b"Unable to open temp file.: " + SHARING + b"\n",
         status=2, files={"temp.ffp": b"", "dos/backup/backup0": b"old\n"}),
    dict(name="a temp.ffp let go within the wait is taken up",
         hold=("file", "c:\\temp.ffp"), let_go=True,
         stdout=BACKED_UP, stderr=waiting(b"temp.ffp"), status=0,
         files={"t.txt": b"new\r\n", "dos/backup/backup0": b"old\n"}),
    dict(name="a backup copy held without sharing fails the backup",
         hold=("file", "c:\\dos\\backup\\backup0"), let_go=False,
         stdout=BANNER + b"Problem file: c:\\dos\\backup\\backup0",
         stderr=waiting(b"c:\\dos\\backup\\backup0")
         + b"Unable to write file for backup.: " + SHARING + b"\n",
         status=1, files={"dos/backup/backup0": b""}),
    dict(name="a backup directory open in a folder window holds no run up",
         hold=("folder", "c:\\dos\\backup"), let_go=False,
         stdout=BACKED_UP, stderr=b"", status=0,
         files={"t.txt": b"new\r\n", "dos/backup/backup0": b"old\n"}),
]


def read_line_within(stream, seconds):
    line = b""
    end = time.monotonic() + seconds
    while not line.endswith(b"\n") and time.monotonic() < end:
        byte = os.read(stream.fileno(), 1)
        if not byte:
            break
        line += byte
    return line


def run_case(morv, hold_open, case):
    top = tempfile.mkdtemp(prefix="morv-wine-held-")
    drive_c = os.path.join(top, "C")
    os.makedirs(os.path.join(drive_c, "dos", "backup"))
    start = {"t.txt": b"old\n", "job.fmt": FMT}
    for name, data in start.items():
        with open(os.path.join(drive_c, name), "wb") as f:
            f.write(data)
    undo = wine.lay_out(top)
    run = os.environ["MORV_WINE_RUN"]
    holder = subprocess.Popen([run, hold_open] + list(case["hold"]), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    try:
        if holder.stdout.readline().strip() != b"held":
            return ["the holder did not open %s" % case["hold"][1]]
        proc = subprocess.Popen([run, morv, "job.fmt"], cwd=drive_c,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        err = b""
        if case["let_go"]:
            err = read_line_within(proc.stderr, TIMEOUT)
            holder.stdin.write(b"go\n")
            holder.stdin.flush()
        try:
            out, rest = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            return ["the run did not end within %d s" % TIMEOUT]
        err += rest
        problems = []
        for label, got, want in (("stdout", out, case["stdout"]),
                                 ("stderr", err, case["stderr"])):
            if got != crlf(want):
                problems.append("%s %r, expected %r" % (label, got, crlf(want)))
        if proc.returncode != case["status"]:
            problems.append("exit status %d, expected %d" % (proc.returncode, case["status"]))
        if not case["let_go"]:
            holder.stdin.write(b"go\n")
            holder.stdin.flush()
        holder.wait(TIMEOUT)
        want = dict(start, **case["files"])
        got = {rel[len(C):].replace(os.sep, "/"): data
               for rel, data in file_tree(top).items() if rel.startswith(C)}
        if got != want:
            problems.append("drive C holds %r, expected %r" % (got, want))
        return problems
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait()
        undo()
        shutil.rmtree(top, ignore_errors=True)


def main():
    morv, hold_open = (os.path.abspath(p) for p in sys.argv[1:3])
    tally = Tally(show_ok=True)
    for case in CASES:
        tally.record(case["name"], run_case(morv, hold_open, case))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
