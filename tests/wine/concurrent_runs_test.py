#!/usr/bin/env python3
"""Runs of morv.exe at the same time under Wine.

usage: concurrent_runs_test.py MORV_EXE HOLD_TEMP_EXE [--rounds N]
with MORV_WINE_RUN and MORV_WINEPREFIX set as for the wine backend.

All drives of one Wine prefix are shared, so every run has the same drive
C and backup directory, and both start in drive D, where both want
"temp.ffp". Each round starts a run on a.txt and a run on b.txt at once:
one run takes the backup directory's lock and the other waits for it, so
each target ends exactly as a lone run leaves it and backup0 is one
target's copy, whole.

The last round holds D:\\temp.ffp as a run holds it (hold_temp.exe, through
the same host code): written, closed, and still locked. The run waits for
it through the close and says so once it has waited a second; it goes on
only once the holder has renamed the file away, and never writes into the
renamed file.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
from backends import wine  # noqa: E402
from concurrent_test import (A_FMT, B_FMT, HELD, a_line, b_line,  # noqa: E402
                             compare_trees, finish, text)
from support import file_tree  # noqa: E402
from tally import Tally  # noqa: E402

WAITING = b"Waiting for another run of morv to finish...\r\n"
HELD_TEMP = b"Waiting for another program to let go of temp.ffp...\r\n"
NOTICE_WITHIN = 10.0  # seconds for Wine to start the run and the run to wait


class Scratch:
    """A scratch tree whose C and D are the prefix's drives while in use."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="morv-wine-conc-")
        self.work = os.path.join(self.top, "D")
        os.makedirs(os.path.join(self.top, "C", "dos"))
        os.makedirs(self.work)
        files = {"a.txt": text(a_line), "b.txt": text(b_line),
                 "a.fmt": A_FMT, "b.fmt": B_FMT}
        for name, data in files.items():
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(data)

    def __enter__(self):
        self.undo = wine.lay_out(self.top)
        return self

    def __exit__(self, *exc):
        self.undo()
        shutil.rmtree(self.top, ignore_errors=True)

    def tree(self):
        """The files below top (the borrowed links are not entered)."""
        return file_tree(self.top)

    def start(self, exe, args, stdin=subprocess.DEVNULL):
        return subprocess.Popen([os.environ["MORV_WINE_RUN"], exe] + args,
                                cwd=self.work, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def tell(holder):
    """Tells the holder to go on; one that has failed hears nothing."""
    try:
        holder.stdin.write(b"go\n")
        holder.stdin.flush()
    except BrokenPipeError:
        pass


def read_line_within(stream, seconds):
    """The first line of stream, or what came of it within seconds."""
    line = b""
    end = time.monotonic() + seconds
    while not line.endswith(b"\n") and time.monotonic() < end:
        ready, _, _ = select.select([stream], [], [], 0.05)
        if ready:
            byte = os.read(stream.fileno(), 1)
            if not byte:
                break
            line += byte
    return line


def check_run(label, result, want_out, may_wait, want_err=b""):
    status, out, err = result
    problems = []
    if status != 0:
        problems.append("%s: exit status %s" % (label, status))
    if err not in ((want_err, WAITING) if may_wait else (want_err,)):
        problems.append("%s: stderr %r" % (label, err[:300]))
    if out != want_out:
        problems.append("%s: stdout %r, expected %r" % (label, out[:300], want_out[:300]))
    return problems


def lone_results(morv):
    """Each run's output and the tree it leaves, alone."""
    results = {}
    for which in ("a", "b"):
        with Scratch() as s:
            r = finish(s.start(morv, [which + ".fmt"]))
            problems = check_run("lone run on %s.txt" % which, r, r[1], False)
            tree = s.tree()
            if tree[os.path.join("D", which + ".txt")] == text(a_line if which == "a" else b_line):
                problems.append("the lone run left %s.txt unchanged" % which)
            if problems:
                sys.exit("lone runs failed:\n  " + "\n  ".join(problems))
            results[which] = (r[1], tree)
    return results


def concurrent_round(morv, lone):
    with Scratch() as s:
        pa = s.start(morv, ["a.fmt"])
        pb = s.start(morv, ["b.fmt"])
        a, b = finish(pa), finish(pb)
        problems = check_run("run on a.txt", a, lone["a"][0], True)
        problems += check_run("run on b.txt", b, lone["b"][0], True)
        want = dict(lone["a"][1])
        want[os.path.join("D", "b.txt")] = lone["b"][1][os.path.join("D", "b.txt")]
        got = s.tree()
        backup0 = os.path.join("C", "dos", "backup", "backup0")
        # The run that went second made the last copy.
        if got.get(backup0) == text(b_line):
            want[backup0] = text(b_line)
        return problems + compare_trees(want, got)


def held_round(morv, hold_temp, lone):
    with Scratch() as s:
        holder = s.start(hold_temp, ["d:\\temp.ffp", "d:\\held.txt"],
                         stdin=subprocess.PIPE)
        try:
            if holder.stdout.readline().strip() != b"locked":
                holder.kill()
                return ["the holder did not lock temp.ffp: %r" % (holder.communicate(),)]
            pa = s.start(morv, ["a.fmt"])
            notice = read_line_within(pa.stderr, NOTICE_WITHIN)
            waited = pa.poll() is None
            tell(holder)
            renamed = holder.stdout.readline().strip() == b"renamed"
            # The holder keeps the renamed file while the run goes on.
            a = finish(pa)
            a = (a[0], a[1], notice + a[2])
            tell(holder)
            h = finish(holder)
        finally:
            if holder.poll() is None:
                holder.kill()
                holder.wait()
        problems = check_run("run on a.txt", a, lone["a"][0], False, HELD_TEMP)
        if not renamed or h[0] != 0:
            problems.append("the holder failed: status %s, %r" % (h[0], h[1]))
        if not waited:
            problems.append("the run ended before temp.ffp was let go")
        want = dict(lone["a"][1])
        want[os.path.join("D", "held.txt")] = HELD
        return problems + compare_trees(want, s.tree())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("morv")
    parser.add_argument("hold_temp")
    parser.add_argument("--rounds", type=int, default=10)
    opts = parser.parse_args()
    opts.morv, opts.hold_temp = os.path.abspath(opts.morv), os.path.abspath(opts.hold_temp)
    lone = lone_results(opts.morv)
    tally = Tally()
    for n in range(opts.rounds):
        tally.record("round %d" % (n + 1), concurrent_round(opts.morv, lone))
    tally.record("held temp.ffp", held_round(opts.morv, opts.hold_temp, lone))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
