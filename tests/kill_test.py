#!/usr/bin/env python3
"""The real program killed at random moments while it edits large files.

usage: kill_test.py MORV [--rounds N] [--seed S]

Two targets of several megabytes with CR LF lines, on drives C and D, get a
format file with every kind of edit line. A clean run is timed first; then
each round starts the program afresh on the same files and sends it SIGKILL
after a random delay between 0 and the clean run's duration. After each kill:

- every target exists and is byte for byte one of the states the clean run
  passes through: as it was, as it stood after one of its edit lines, or
  between the two rewrites of a replace-or-insert line whose search text is
  not found. These states come from clean runs of the format file cut after
  each edit line (and, for the two-rewrite lines, with the line's first
  rewrite only, made by an edit line that changes nothing);
- every backup copy reported in the output captured so far is exact;
- the output so far is a leading part of the clean run's, nothing went to
  the error stream, and no file other than the program's own appeared
  ("temp.ffp" may be left behind by a kill).

The seed is printed so that a failing round can be replayed.
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import drive_env  # noqa: E402


def lines_of(count, marked, filler):
    """CR LF lines: mostly numbered filler, with the lines of `marked`
    ({every: text}) standing at regular places."""
    out = []
    for i in range(count):
        text = None
        for every, line in marked.items():
            if i % every == every // 2:
                text = line
                break
        if text is None:
            text = b"row %07d: %s" % (i, filler[i % len(filler)])
        out.append(text + b"\r\n")
    return b"".join(out)


FILLER = [b"filler text " * n for n in range(1, 7)]

# What a sanitizer build's leak check, stopped by the kill while it looked
# at the program's threads, says of that itself: no word of morv's.
LEAK_CHECK_CUT = re.compile(rb"^==\d+==(Unable to get registers from thread \d+|"
                            rb"Could not attach to thread \d+|Tracer caught signal \d+).*\n?",
                            re.M)

BIG1 = lines_of(220000, {997: b"DEVICE=C:\\DOS\\OLD.SYS", 1009: b"  Echo On  ",
                         70001: b"FILES=20", 2003: b"PROMPT $P$G"}, FILLER)
# The second target ends without a line feed.
BIG2 = lines_of(180000, {1013: b"SET PATH=C:\\WINDOWS;C:\\DOS", 1999: b"MODE CON RATE=32",
                         60013: b"files=20"}, FILLER[::-1])[:-2]

TARGETS = {"C/data/big1.txt": BIG1, "D/logs/big2.log": BIG2}
BACKUPS = {"C/dos/backup/backup0": "C/data/big1.txt", "C/dos/backup/backup1": "D/logs/big2.log"}
# A kill may leave the file in the making: a temp.ffp, a partial backup,
# the run's record in the making.
TEMPS = {"C/temp.ffp", "D/temp.ffp", "C/dos/backup/backup0.$$$",
         "C/dos/backup/backup1.$$$", "C/dos/backup/backup.$$$"}
# What a run that ends keeps beside its backups.
RECORD = "C/dos/backup/backup.lst"

# The format file, line by line: (line, rewrites it makes in a clean run),
# 0 for header, comment and end lines.
FORMAT = [
    (b"~c:\\data\\big1.txt~\n", 0),
    (b"device=c:\\dos\\old.sys ^\n", 1),                 # delete
    (b"echo on ^ echo off\n", 1),                        # replace
    (b"lastdrive=z ^ lastdrive=z ^ files=20\n", 2),      # replace or insert, second pass
    (b"^ rem after prompt ^ prompt $p$g\n", 1),          # insert after
    (b"~d:\\logs\\big2.log~\n", 0),
    (b"# the second target\n", 0),
    (b"@@set path ^ set path=c:\\dos\n", 1),             # partial replace
    (b"mode con rate=32 ^\n", 1),                        # delete
    (b"buffers=40 ^ buffers=40 ^ files=20\n", 2),        # replace or insert, second pass
    (b"stacks=9,256 ^ stacks=9,256 ^ @\n", 1),           # replace or append
    (b"#end\n", 0),
]

# An edit line without a caret: the target is rewritten once, unchanged.
NOOP_LINE = b"no caret, no change\n"


def digest(data):
    return hashlib.sha256(data).digest()


class Scratch:
    def __init__(self, fmt):
        self.top = tempfile.mkdtemp(prefix="morv-kill-")
        os.makedirs(os.path.join(self.top, "C", "dos"))
        for rel, data in TARGETS.items():
            path = os.path.join(self.top, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(self.top, "D"), exist_ok=True)
        with open(os.path.join(self.top, "C", "job.fmt"), "wb") as f:
            f.write(fmt)
        self.env = drive_env({letter: os.path.join(self.top, letter)
                              for letter in "CD"})

    def start(self, morv):
        return subprocess.Popen([morv, "job.fmt"], cwd=os.path.join(self.top, "C"), env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def files(self):
        """{relative path: sha256} of every file below the scratch root, and
        {relative path: size}."""
        found, sizes = {}, {}
        for dirpath, _, filenames in os.walk(self.top):
            for name in filenames:
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, self.top)
                with open(full, "rb") as f:
                    data = f.read()
                found[rel], sizes[rel] = digest(data), len(data)
        return found, sizes

    def remove(self):
        shutil.rmtree(self.top)


def clean_run(morv, fmt):
    s = Scratch(fmt)
    try:
        t0 = time.monotonic()
        proc = s.start(morv)
        out, err = proc.communicate(timeout=120)
        took = time.monotonic() - t0
        return proc.returncode, out, err, s.files()[0], took
    finally:
        s.remove()


def cuts():
    """(label, format file) for every state a clean run passes through."""
    forms = []
    edits = 0
    for i, (line, rewrites) in enumerate(FORMAT):
        head = [l for l, _ in FORMAT[:i]]
        if rewrites == 2:
            forms.append(("between the rewrites of edit line %d" % (edits + 1),
                          b"".join(head + [NOOP_LINE, b"#end\n"])))
        if rewrites:
            edits += 1
            forms.append(("after edit line %d" % edits, b"".join(head + [line, b"#end\n"])))
    return forms


def states_of(morv):
    """{target: {sha256: label}} of every state it may soundly be in."""
    states = {rel: {digest(data): "as it was"} for rel, data in TARGETS.items()}
    for label, fmt in cuts():
        status, _, err, files, _ = clean_run(morv, fmt)
        if status != 0 or err:
            raise SystemExit("clean run of the cut %r failed: status %d, %r" % (label, status, err))
        for rel in TARGETS:
            states[rel].setdefault(files[rel], label)
    return states


def backups_reported(stdout):
    return [l.split(b"backed up to ")[1].strip().decode()
            for l in stdout.splitlines() if b"has been backed up to" in l]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("morv")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--seed", type=int, default=None)
    opts = parser.parse_args()
    morv = os.path.abspath(opts.morv)
    seed = opts.seed if opts.seed is not None else random.SystemRandom().randrange(1 << 32)
    print("seed %d (replay with --seed %d)" % (seed, seed))
    rng = random.Random(seed)
    fmt = b"".join(l for l, _ in FORMAT)

    status, clean_out, clean_err, clean_files, took = clean_run(morv, fmt)
    problems = []
    if status != 0 or clean_err:
        problems.append("status %d, stderr %r" % (status, clean_err))
    for backup, target in BACKUPS.items():
        if clean_files.get(backup) != digest(TARGETS[target]):
            problems.append("%s is not %s as it was" % (backup, target))
    if problems:
        print("FAIL the clean run: " + "; ".join(problems))
        print("0 passed, 1 failed")
        return 1
    states = states_of(morv)
    for rel in TARGETS:
        if clean_files[rel] not in states[rel]:
            print("FAIL the clean run leaves %s in no state of the cut runs" % rel)
            print("0 passed, 1 failed")
            return 1
    sizes = ", ".join("%s %.1f MB" % (rel, len(d) / 1e6) for rel, d in TARGETS.items())
    print("clean run %.3f s on %s; %s"
          % (took, sizes, ", ".join("%d states of %s" % (len(states[r]), r) for r in TARGETS)))

    passed = failed = kills = finished = temps_left = 0
    for r in range(1, opts.rounds + 1):
        delay = rng.uniform(0, took)
        s = Scratch(fmt)
        try:
            proc = s.start(morv)
            time.sleep(delay)
            killed = proc.poll() is None
            if killed:
                proc.send_signal(signal.SIGKILL)
            out, err = proc.communicate(timeout=120)
            files, sizes = s.files()
        finally:
            s.remove()
        problems = []
        if proc.returncode == -signal.SIGKILL:
            kills += 1
        elif proc.returncode == 0:
            finished += 1
            if out != clean_out:
                problems.append("a run that ended by itself wrote %r" % out)
        else:
            problems.append("status %d" % proc.returncode)
        if not clean_out.startswith(out):
            problems.append("output is no leading part of the clean run's: %r" % out)
        if proc.returncode == -signal.SIGKILL and os.environ.get("MORV_SANITIZED"):
            err = LEAK_CHECK_CUT.sub(b"", err)
        if err:
            problems.append("stderr %r" % err)
        where = []
        for rel in TARGETS:
            if rel not in files:
                problems.append("%s is missing" % rel)
            elif files[rel] not in states[rel]:
                problems.append("%s is in no state of the clean run (%d bytes, as it was %d)"
                                % (rel, sizes[rel], len(TARGETS[rel])))
            else:
                where.append("%s %s" % (rel, states[rel][files[rel]]))
        reported = backups_reported(out)
        for backup in reported:
            rel = "C/dos/backup/" + backup.split("\\")[-1]
            if rel not in BACKUPS:
                problems.append("unknown backup %s reported" % backup)
            elif files.get(rel) != digest(TARGETS[BACKUPS[rel]]):
                problems.append("backup %s was reported but is not exact" % rel)
        left = sorted(TEMPS & set(files))
        temps_left += bool(left)
        stray = set(files) - set(TARGETS) - set(BACKUPS) - TEMPS - {"C/job.fmt", RECORD}
        if stray:
            problems.append("stray files %s" % sorted(stray))
        print("%s round %d: %s after %.3f s; %s; %d backups reported%s"
              % ("FAIL" if problems else "ok  ", r, "killed" if killed else "not killed, ended",
                 delay, "; ".join(where), len(reported),
                 "; left " + ", ".join(left) if left else ""))
        for p in problems:
            print("    " + p)
        if problems:
            failed += 1
        else:
            passed += 1
    print("%d rounds: %d killed, %d ended before the kill, %d left a temp.ffp"
          % (opts.rounds, kills, finished, temps_left))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
