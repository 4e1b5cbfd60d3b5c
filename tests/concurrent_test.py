#!/usr/bin/env python3
"""Two runs started together in one directory share "temp.ffp"; two runs
through one backup directory take their turns.

usage: concurrent_test.py MORV [--rounds N] [--only temp|backup_dir]

--only runs the rounds of one of the two locks alone (below), so that each
can be a test of its own.

Every edit line rewrites its target through "temp.ffp" in the current
directory of the target's drive, so two runs started in the same directory
both want that one file. A run makes "temp.ffp" new and locks it until the
rename; a "temp.ffp" already there is removed only once its lock is free
(another run is about to rename it), and that lock is waited for a bounded
time.

Each round starts a run on a.txt and a run on b.txt at the same moment and
checks that each target ends exactly as a lone run of its format file leaves
it. A last round holds the lock from another process for longer than a run
waits for it (a few seconds), and checks that the run says it waits, then
reports the file in use, and writes nothing into the held file.

Layout of a scratch directory:
  W/        drive D of both runs and the directory both start in, so both
            use W/temp.ffp; holds a.txt, b.txt, a.fmt, b.fmt
  CA/dos/   drive C of the run on a.txt
  CB/dos/   drive C of the run on b.txt
The backup copies always go to c:\\dos\\backup\\backup<block index>, and every
run's first block is backed up to backup0: with one drive C for both, the two
runs would write the same backup0 at the same time. Each run therefore gets a
drive C of its own, while the shared directory is drive D to both.

Runs through one backup directory (one drive C) are one at a time: a run
holds a lock on c:\dos\backup from its start to its end. Shared rounds
start a run of each format file on one target, t.txt (the a-lines and the
b-lines in one file), with one drive C:
  S/        drive D of both runs and their start directory: t.txt, a.fmt, b.fmt
  S/C/dos/  drive C of both runs
Both runs' edits must be in t.txt, and what the two runs leave (their
outputs, t.txt, backup0) must be what the two leave one after the other,
in one order or the other. The run that waits may say so, once. A last
round holds the backup directory's lock from the test and checks that the
run says it waits, touches nothing while it waits, and then does its work.
"""

import argparse
import fcntl
import os
import select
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

# The format files of the shared rounds: the same edits, on one target.
SHARED_FMT = {"a": A_FMT.replace(b"d:\\a.txt", b"d:\\t.txt"),
              "b": B_FMT.replace(b"d:\\b.txt", b"d:\\t.txt")}
WAIT_MSG = b"Waiting for another run of morv to finish...\n"

# One edit line on a.txt: one rewrite, one wait for a held "temp.ffp".
HELD_FMT = ("~d:\\a.txt~\n" + a_line(17) + " ^\n#end\n").encode()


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


def make_shared_scratch():
    top = tempfile.mkdtemp(prefix="morv-turns-")
    os.makedirs(os.path.join(top, "S", "C", "dos"))
    files = {"t.txt": text(a_line) + text(b_line),
             "a.fmt": SHARED_FMT["a"], "b.fmt": SHARED_FMT["b"]}
    for name, data in files.items():
        with open(os.path.join(top, "S", name), "wb") as f:
            f.write(data)
    return top


def start_shared(morv, top, which):
    work = os.path.join(top, "S")
    env = drive_env({"C": os.path.join(work, "C"), "D": work})
    return subprocess.Popen([morv, which + ".fmt"], cwd=work, env=env,
                            stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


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


def held_lock_round(morv):
    """Another program holds a lock on W/temp.ffp for longer than a run
    waits: the run says so after a second, reports the file in use, and
    leaves the held file and the target as they were."""
    top = make_scratch()
    work = os.path.join(top, "W")
    fd = None
    try:
        with open(os.path.join(work, "held.fmt"), "wb") as f:
            f.write(HELD_FMT)
        os.makedirs(os.path.join(top, "CHELD", "dos"))
        fd = os.open(os.path.join(work, "temp.ffp"), os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o644)
        os.write(fd, HELD)
        fcntl.flock(fd, fcntl.LOCK_EX)
        begun = time.monotonic()
        status, out, err = finish(start(morv, top, "held"))
        took = time.monotonic() - begun
        problems = []
        if status != 2:
            problems.append("exit status %s, expected 2" % status)
        want_err = (b"Waiting for another program to let go of temp.ffp...\n"
                    b"Unable to open temp file.: the file is in use by another program\n")
        if err != want_err:
            problems.append("stderr %r, expected %r" % (err, want_err))
        backed_up = b" d:\\a.txt has been backed up to c:\\dos\\backup\\backup0\n"
        if not out.endswith(backed_up + b"\nFilename - temp.ffp\n"):
            problems.append("stdout %r" % out[-200:])
        if took < 2.5:
            problems.append("the run ended after %.2f s, without waiting" % took)
        got = snapshot(top)
        for rel, want in ((os.path.join("W", "temp.ffp"), HELD),
                          (os.path.join("W", "a.txt"), text(a_line))):
            if got.get(rel) != want:
                problems.append("%s changed" % rel)
        return problems
    finally:
        if fd is not None:
            os.close(fd)
        shutil.rmtree(top, ignore_errors=True)


def one_after_the_other(morv, order):
    """{format file: stdout} and the tree of the runs of order, one after
    the other, each on what the one before left."""
    top = make_shared_scratch()
    try:
        before = snapshot(top)
        outs, problems = {}, []
        for which in order:
            result = finish(start_shared(morv, top, which))
            problems += check_run("run of %s.fmt after %s" % (which, order[0]),
                                  result, result[1])
            outs[which] = result[1]
        tree = snapshot(top)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    t = os.path.join("S", "t.txt")
    if tree[t] == before[t]:
        problems.append("the runs in turn left t.txt unchanged")
    if problems:
        sys.exit("runs in turn failed:\n  " + "\n  ".join(problems))
    return outs, tree


def shared_round(morv, orders):
    top = make_shared_scratch()
    try:
        pa = start_shared(morv, top, "a")
        pb = start_shared(morv, top, "b")
        results = {"a": finish(pa), "b": finish(pb)}
        tree = snapshot(top)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    problems = []
    for which, (status, out, err) in results.items():
        if status != 0:
            problems.append("run of %s.fmt: exit status %s" % (which, status))
        # Whichever came second may have had to wait, and says so once.
        if err not in (b"", WAIT_MSG):
            problems.append("run of %s.fmt: stderr %r" % (which, err[:300]))
    waited = [which for which in results if results[which][2]]
    if len(waited) > 1:
        problems.append("both runs waited for each other")
    # The two orders give different files (both runs append a line at the
    # end); the round must give one of them exactly.
    best = None
    for order, (outs, want_tree) in orders.items():
        found = [("run of %s.fmt: stdout %r, expected %r"
                  % (w, results[w][1][:300], outs[w][:300]))
                 for w in outs if results[w][1] != outs[w]]
        found += compare_trees(want_tree, tree)
        if waited and waited[0] != order[1]:
            found.append("the run of %s.fmt waited, yet came first" % waited[0])
        if not found:
            return problems
        if best is None or len(found) < len(best[1]):
            best = (order, found)
    return problems + ["not what the runs give one after the other "
                       "(closest: %s first):" % best[0][0]] + best[1]


def read_within(stream, n, seconds):
    """Up to n bytes of stream, as many as come within seconds."""
    got = b""
    deadline = time.monotonic() + seconds
    while len(got) < n:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            break
        piece = os.read(stream.fileno(), n - len(got))
        if not piece:
            break
        got += piece
    return got


def held_backup_dir_round(morv, want_a_out, want_tree):
    """The run waits for the backup directory's lock held by another, says
    so, touches nothing meanwhile, and then does its work."""
    top = make_scratch()
    backup_dir = os.path.join(top, "CA", "dos", "backup")
    os.makedirs(backup_dir)
    lock = os.open(backup_dir, os.O_RDONLY | os.O_DIRECTORY)
    pa = None
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        before = snapshot(top)
        pa = start(morv, top, "a")
        said = read_within(pa.stderr, len(WAIT_MSG), TIMEOUT)
        problems = []
        if said != WAIT_MSG:
            problems.append("while the lock was held, stderr %r, expected %r"
                            % (said, WAIT_MSG))
        time.sleep(HOLD)
        if pa.poll() is not None:
            problems.append("the run ended (status %d) while the lock was held"
                            % pa.returncode)
        problems += ["while the lock was held: " + p
                     for p in compare_trees(before, snapshot(top))]
        fcntl.flock(lock, fcntl.LOCK_UN)
        status, out, err = finish(pa)
        if said + err != WAIT_MSG:
            problems.append("stderr %r, expected %r" % (said + err, WAIT_MSG))
        problems += check_run("run on a.txt", (status, out, b""), want_a_out)
        return problems + compare_trees(want_tree, snapshot(top))
    finally:
        os.close(lock)
        if pa is not None and pa.poll() is None:
            pa.kill()
            pa.wait()
        shutil.rmtree(top, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("morv")
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--only", choices=("temp", "backup_dir"))
    opts = parser.parse_args()
    morv = os.path.abspath(opts.morv)

    a_out, after_a, b_out, after_ab = lone_results(morv)
    rounds = []
    if opts.only in (None, "temp"):
        rounds += [("round %d" % (n + 1),
                    lambda: concurrent_round(morv, a_out, b_out, after_ab))
                   for n in range(opts.rounds)]
        rounds.append(("held lock", lambda: held_lock_round(morv)))
    if opts.only in (None, "backup_dir"):
        orders = {order: one_after_the_other(morv, order) for order in ("ab", "ba")}
        # Runs through one backup directory never overlap long: fewer rounds
        # show what they must.
        rounds += [("shared round %d" % (n + 1), lambda: shared_round(morv, orders))
                   for n in range(max(1, opts.rounds // 4))]
        rounds.append(("held backup directory",
                       lambda: held_backup_dir_round(morv, a_out, after_a)))
    tally = Tally()
    for name, run in rounds:
        tally.record(name, run())
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
