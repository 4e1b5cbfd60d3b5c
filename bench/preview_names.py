#!/usr/bin/env python3
"""A preview and a run in a drive whose root holds many files.

usage: preview_names.py --morv PATH [--files 30000] [--rounds 3]

Looking a name up in a directory costs one look at its exact spelling, and
a listing of the whole directory when that misses ("temp.ffp" before it is
made, a backup copy in the making). A preview must cost what the run costs:
it prints the median wall time of each, and their ratio. The job edits two
targets in the drive's root with ten edit lines each; each round lays the
targets out again. Nothing here is a test: a slow machine fails nothing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from support import crlf, drive_env  # noqa: E402

TEXT = crlf(b"".join(b"set var%02d=value %02d\n" % (n, n) for n in range(40)))
EDITS = b"".join(b"set var%02d ^ set var%02d=new\n" % (n, n) for n in range(0, 40, 4))
JOB = b"~c:\\autoexec.bat~\n" + EDITS + b"~c:\\config.sys~\n" + EDITS + b"#end\n"


def lay_out(drive, files):
    os.makedirs(os.path.join(drive, "dos"), exist_ok=True)
    for n in range(files):
        open(os.path.join(drive, "file%06d.txt" % n), "wb").close()
    with open(os.path.join(drive, "job.fmt"), "wb") as f:
        f.write(JOB)


def timed(morv, args, drive):
    for name in ("autoexec.bat", "config.sys"):
        with open(os.path.join(drive, name), "wb") as f:
            f.write(TEXT)
    start = time.perf_counter()
    proc = subprocess.run([morv] + args, cwd=drive, env=drive_env({"C": drive}),
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("%s exited %d: %s" % (args, proc.returncode, proc.stderr.decode()))
    return elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morv", required=True)
    ap.add_argument("--files", type=int, default=30000)
    ap.add_argument("--rounds", type=int, default=3)
    opts = ap.parse_args()
    morv = os.path.abspath(opts.morv)
    top = tempfile.mkdtemp(prefix="morv-bench-names-")
    try:
        drive = os.path.join(top, "C")
        lay_out(drive, opts.files)
        runs, previews = [], []
        for _ in range(opts.rounds):
            runs.append(timed(morv, ["job.fmt"], drive))
            previews.append(timed(morv, ["-n", "job.fmt"], drive))
        run, preview = statistics.median(runs), statistics.median(previews)
        print("| %d files in the root | median s |" % opts.files)
        print("| --- | --- |")
        print("| run | %.3f |" % run)
        print("| preview | %.3f |" % preview)
        print("preview / run: %.2f" % (preview / run))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
