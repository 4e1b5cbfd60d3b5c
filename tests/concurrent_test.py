#!/usr/bin/env python3
"""Two runs started together in one directory share "temp.ffp".

usage: concurrent_test.py MORV [--rounds N]

Every edit line rewrites its target through "temp.ffp" in the current
directory of the target's drive, so two runs started in the same directory
both want that one file. A run takes an exclusive lock on "temp.ffp" before
it empties it and keeps the lock until the rename, and after the lock is
granted it makes sure the file it holds is still the one named "temp.ffp".

Each round starts a run on a.txt and a run on b.txt at the same moment and
checks that each target ends exactly as a lone run of its format file leaves
it. A last round holds the lock from another process and checks that the run
waits for it and does not write into the held file once that file has been
renamed away.

Layout of a scratch directory:
  W/        drive D of both runs and the directory both start in, so both
            use W/temp.ffp; holds a.txt, b.txt, a.fmt, b.fmt
  CA/dos/   drive C of the run on a.txt
  CB/dos/   drive C of the run on b.txt
The backup copies always go to c:\\dos\\backup\\backup<block index>, and every
run's first block is backed up to backup0: with one drive C for both, the two
runs would write the same backup0 at the same time. Each run therefore gets a
drive C of its own, while the shared directory is drive D to both.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from support import drive_env, file_tree
from tally import Tally

LINES = 20000
TIMEOUT = 30
HOLD = 1.0  # seconds the lock stays held once the run is waiting for it


def a_line(i):
    return "a-line %05d the quick brown fox jumps over the lazy dog" % i


def b_line(i):
    return "b-row %05d  pack my box with five dozen liquor jugs %d" % (i, i * 7)


def text(make):
    return "".join(make(i) + "\n" for i in range(LINES)).encode()


# Each format file edits its own target only, with every kind of edit line,
# so that a run makes several rewrites and the two runs overlap.
A_FMT = ("~d:\\a.txt~\n"
         + a_line(17) + " ^\n"                                   # delete
         + a_line(100) + " ^ A REPLACED 100\n"                   # replace
         + "@@a-line 002 ^ a partial 2xx\n"                      # @@ partial
         + "no such line ^ a after 300 ^ " + a_line(300) + "\n"  # second pass
         + "no such thing ^ a appended at the end ^ @\n"         # append
         + "^ a after 400 ^ " + a_line(400) + "\n"               # insert-after
         + a_line(LINES - 1) + "^\n"                             # delete
         + "#end\n").encode()

B_FMT = ("~d:\\b.txt~\n"
         "# the run on b.txt\n"
         + "^ b after 42 ^ " + b_line(42) + "\n"
         + b_line(5) + " ^\n"
         + "@@b-row 1 ^ b partial 1xxxx\n"
         + b_line(1234) + " ^ B REPLACED 1234\n"
         + "missing ^ b after 777 ^ " + b_line(777) + "\n"
         + "missing too ^ b tail ^ @\n"
         + b_line(6) + "^\n"
         + "^ b after 9000 ^ " + b_line(9000) + "\n"
         + "#end\n").encode()

HELD = b"bytes of the process that holds the lock\r\n"

# Holds the lock on W/temp.ffp until told to let go, then renames the file
# away to held.txt and only after that releases the lock.
HOLDER = r"""
import fcntl, os, sys
fd = os.open("temp.ffp", os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o644)
os.write(fd, sys.argv[1].encode("latin-1"))
fcntl.flock(fd, fcntl.LOCK_EX)
print("locked", flush=True)
sys.stdin.readline()
os.rename("temp.ffp", "held.txt")
fcntl.flock(fd, fcntl.LOCK_UN)
os.close(fd)
"""


def make_scratch():
    top = tempfile.mkdtemp(prefix="morv-conc-")
    for d in ("W", "CA/dos", "CB/dos"):
        os.makedirs(os.path.join(top, d))
    files = {"a.txt": text(a_line), "b.txt": text(b_line),
             "a.fmt": A_FMT, "b.fmt": B_FMT}
    for name, data in files.items():
        with open(os.path.join(top, "W", name), "wb") as f:
            f.write(data)
    return top


def snapshot(top):
    """{relative path: bytes, or None for a directory} below top."""
    return file_tree(top, dirs=True)


def start(morv, top, which):
    env = drive_env({"C": os.path.join(top, "C" + which.upper()),
                     "D": os.path.join(top, "W")})
    return subprocess.Popen([morv, which + ".fmt"], cwd=os.path.join(top, "W"),
                            env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(proc):
    """(exit status, stdout, stderr) of a started run."""
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return "timed out", out, err
    return proc.returncode, out, err


def check_run(label, result, want_out):
    status, out, err = result
    problems = []
    if status != 0:
        problems.append("%s: exit status %s" % (label, status))
    if err:
        problems.append("%s: stderr %r" % (label, err[:300]))
    if out != want_out:
        problems.append("%s: stdout %r, expected %r" % (label, out[:300], want_out[:300]))
    return problems


def compare_trees(want, got):
    problems = []
    for rel in sorted(set(want) | set(got)):
        if rel not in got:
            problems.append("missing: " + rel)
        elif rel not in want:
            problems.append("unexpected: %s (%d bytes)" % (rel, len(got[rel] or b"")))
        elif want[rel] != got[rel]:
            w, g = want[rel] or b"", got[rel] or b""
            at = next((i for i in range(min(len(w), len(g))) if w[i] != g[i]),
                      min(len(w), len(g)))
            problems.append("%s differs from the lone run: %d bytes, expected %d; "
                            "first difference at byte %d: %r, expected %r"
                            % (rel, len(g), len(w), at, g[at:at + 60], w[at:at + 60]))
    return problems


def lone_results(morv):
    """What each format file gives on its own: the run on a.txt alone, then
    the run on b.txt alone, in one scratch directory (the two share no file
    but temp.ffp, which neither leaves behind)."""
    top = make_scratch()
    try:
        before = snapshot(top)
        a = finish(start(morv, top, "a"))
        after_a = snapshot(top)
        b = finish(start(morv, top, "b"))
        after_b = snapshot(top)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    problems = [p for label, r in (("lone run on a.txt", a), ("lone run on b.txt", b))
                for p in check_run(label, r, r[1])]
    if os.path.join("W", "temp.ffp") in after_b:
        problems.append("the lone runs left temp.ffp")
    # A fixture that changes nothing would prove nothing.
    for name in ("a.txt", "b.txt"):
        key = os.path.join("W", name)
        if after_b[key] == before[key]:
            problems.append("the lone run left %s unchanged" % name)
    if problems:
        sys.exit("lone runs failed:\n  " + "\n  ".join(problems))
    return a[1], after_a, b[1], after_b


def concurrent_round(morv, want_a_out, want_b_out, want_tree):
    top = make_scratch()
    try:
        pa = start(morv, top, "a")
        pb = start(morv, top, "b")
        a, b = finish(pa), finish(pb)
        problems = check_run("run on a.txt", a, want_a_out)
        problems += check_run("run on b.txt", b, want_b_out)
        return problems + compare_trees(want_tree, snapshot(top))
    finally:
        shutil.rmtree(top, ignore_errors=True)


def waiter_seen(path):
    """Whether the kernel's lock table shows a process blocked on the flock
    of path; None where that table cannot be read."""
    try:
        with open("/proc/locks") as f:
            table = f.read()
    except OSError:
        return None
    try:
        ino = ":%d " % os.stat(path).st_ino
    except OSError:  # gone: the run did not wait for it
        return False
    return any("->" in line and "FLOCK" in line and ino in line
               for line in table.splitlines())


def hold_while_run_waits(pa, held):
    """Keeps the lock until the run is seen blocked on it (where the lock
    table can be read), then HOLD seconds more. Returns (seen, still
    running at the end of the hold)."""
    begun = time.monotonic()
    seen = waiter_seen(held)
    while seen is False and pa.poll() is None and time.monotonic() - begun < TIMEOUT:
        time.sleep(0.01)
        seen = waiter_seen(held)
    time.sleep(HOLD)
    return seen, pa.poll() is None


def held_lock_round(morv, want_a_out, want_tree):
    top = make_scratch()
    work = os.path.join(top, "W")
    holder = None
    try:
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, HELD.decode("latin-1")],
                                  cwd=work, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        if holder.stdout.readline() != "locked\n":
            return ["the lock holder did not start"]
        begun = time.monotonic()
        pa = start(morv, top, "a")
        seen, still_waiting = hold_while_run_waits(pa, os.path.join(work, "temp.ffp"))
        holder.stdin.write("go\n")
        holder.stdin.flush()
        a = finish(pa)
        took = time.monotonic() - begun
        holder.wait(timeout=TIMEOUT)

        problems = check_run("run on a.txt", a, want_a_out)
        if holder.returncode != 0:
            problems.append("the lock holder failed with status %d" % holder.returncode)
        if seen is False:
            problems.append("the run was never seen waiting for the held lock")
        if not still_waiting or took < HOLD:
            problems.append("the run ended after %.2f s, before the lock was released"
                            % took)
        want = dict(want_tree)
        want[os.path.join("W", "held.txt")] = HELD
        return problems + compare_trees(want, snapshot(top))
    finally:
        if holder is not None and holder.poll() is None:
            holder.kill()
            holder.wait()
        shutil.rmtree(top, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("morv")
    parser.add_argument("--rounds", type=int, default=100)
    opts = parser.parse_args()
    morv = os.path.abspath(opts.morv)

    a_out, after_a, b_out, after_ab = lone_results(morv)
    rounds = [("round %d" % (n + 1),
               lambda: concurrent_round(morv, a_out, b_out, after_ab))
              for n in range(opts.rounds)]
    rounds.append(("held lock", lambda: held_lock_round(morv, a_out, after_a)))
    tally = Tally()
    for name, run in rounds:
        tally.record(name, run())
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
