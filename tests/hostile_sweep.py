#!/usr/bin/env python3
"""The hostile sweep, beside the fault sweep: another user who may write
the drive plants, just before each host call of a reference run, a link
to a file outside the drive, a FIFO, a directory, or a file of her own
held open, at each name that call uses (adversary.h).

usage: hostile_sweep.py MORV_FAULTY [--reference ID]

The reference runs are the fault sweep's (fault_sweep.py --list), its
undo of a run included. After each planted run:
  - no byte outside the drive changed (the file the links name, and the
    directory that holds it);
  - no file the adversary holds open became a target, a backup copy or the
    record, nor changed: the run wrote nothing through a descriptor opened
    before it;
  - the run ended by itself (nothing waits for a FIFO's other end), with
    status 0, 1 or 2, and a report on the error stream when not 0;
  - nothing partial is left: no "backupN.$$$" or "backup.$$$" of the run
    (one an earlier run left may stay), and a "temp.ffp" only after a
    rename error.
Where the sweep does not run as root, what it plants belongs to the user
running the program, whose links the program follows: the link plants are
then skipped, with that reason.
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

from fault_sweep import (REFERENCES, UNDO_NAME, Scratch, UndoScratch, earlier_files,
                         reference_id)
from tally import Tally

VICTIM = b"a file outside the drive, not the run's to write\n"
PLANTED = b"planted\n"
KINDS = ("link", "fifo", "dir", "held")


def tree(top):
    """{relative path: bytes, ("link", text), "fifo" or "dir"} below top,
    nothing followed and nothing opened but regular files."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, top)
            st = os.lstat(full)
            if stat.S_ISLNK(st.st_mode):
                found[rel] = ("link", os.readlink(full))
            elif stat.S_ISDIR(st.st_mode):
                found[rel] = "dir"
            elif stat.S_ISREG(st.st_mode):
                with open(full, "rb") as f:
                    found[rel] = f.read()
            else:
                found[rel] = "fifo"
    return found


def inodes(top):
    """{(dev, ino): [relative paths]} of the regular files below top."""
    found = {}
    for dirpath, _, filenames in os.walk(top):
        for name in filenames:
            full = os.path.join(dirpath, name)
            st = os.lstat(full)
            if stat.S_ISREG(st.st_mode):
                found.setdefault((st.st_dev, st.st_ino), []).append(os.path.relpath(full, top))
    return found


class UndoReference:
    """The undo of the fault sweep's undo reference, as a reference run:
    made on what the run left, with --undo."""

    def __init__(self, morv):
        self.scratch = UndoScratch(morv)
        self.drives, self.cwd, self.args = {"C": {}, "D": {}}, "C", ["--undo", "job.fmt"]

    def make(self, _fmt=None):
        top = tempfile.mkdtemp(prefix="morv-hostile-")
        for rel, data in self.scratch.ran.items():
            os.makedirs(os.path.dirname(os.path.join(top, rel)), exist_ok=True)
            with open(os.path.join(top, rel), "wb") as f:
                f.write(data)
        return top


def planted_run(ref, morv, fault_env, report):
    """(status or "hung", stderr, tree, problems of held files) of one run."""
    top = ref.make(ref.fmt) if hasattr(ref, "fmt") else ref.make()
    args = getattr(ref, "args", ["job.fmt"])
    try:
        outside = os.path.join(top, "outside")
        os.mkdir(outside)
        victim = os.path.join(outside, "victim")
        with open(victim, "wb") as f:
            f.write(VICTIM)
        env = dict(os.environ, MORV_PLANT_REPORT=report, **fault_env)
        env["MORV_PLANT"] = env["MORV_PLANT"] + ":" + victim
        for letter in set(ref.drives) | {"C"}:
            env["MORV_DRIVE_" + letter] = os.path.join(top, letter)
        if os.path.exists(report):
            os.unlink(report)
        try:
            proc = subprocess.run([morv] + args, cwd=os.path.join(top, ref.cwd), env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
            status, err = proc.returncode, proc.stderr
        except subprocess.TimeoutExpired:
            status, err = "hung", b""
        problems = []
        found = inodes(top)
        if os.path.exists(report):
            with open(report) as f:
                for line in f.read().splitlines():
                    path, dev, ino = line.rsplit(" ", 2)
                    rel = os.path.relpath(path, top)
                    for name in found.get((int(dev), int(ino)), []):
                        if name != rel:
                            problems.append("the held file became %s" % name)
                        else:
                            with open(os.path.join(top, name), "rb") as f:
                                if f.read() != PLANTED:
                                    problems.append("the held file %s was written" % name)
        return status, err, tree(top), problems
    finally:
        subprocess.run(["chmod", "-R", "u+rwX", top])
        shutil.rmtree(top)


def check(ref, status, err, files, held_problems):
    problems = list(held_problems)
    earlier = earlier_files(ref)
    if status == "hung":
        return problems + ["the run did not end"]
    if files.get("outside/victim") != VICTIM or \
            sorted(r for r in files if r.startswith("outside")) != ["outside", "outside/victim"]:
        problems.append("bytes outside the drive changed")
    if status not in (0, 1, 2):
        problems.append("status %s" % status)
    elif status != 0 and not err:
        problems.append("status %d without a report" % status)
    for rel, data in files.items():
        if not isinstance(data, bytes) or data in (PLANTED, earlier.get(rel)):
            continue  # what the adversary planted, or the run found
        if rel.endswith(".$$$"):
            problems.append("partial file left: %s" % rel)
        if rel.lower().endswith("temp.ffp") and b"Rename Error!" not in err:
            problems.append("temp.ffp left without a rename error: %s" % rel)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("morv")
    parser.add_argument("--reference")
    opts = parser.parse_args()
    morv = os.path.abspath(opts.morv)
    kinds = KINDS if os.geteuid() == 0 else tuple(k for k in KINDS if k != "link")
    tally = Tally(show_ok=True, show_skipped=True)
    if os.geteuid() != 0:
        tally.skip("links planted by another user",
                   "not run as root: a link planted here belongs to the user running morv")
    logdir = tempfile.mkdtemp(prefix="morv-hostile-")
    runs = 0
    try:
        for name, fmt, drives, cwd in REFERENCES + [(UNDO_NAME, None, None, None)]:
            if opts.reference not in (None, reference_id(name)):
                continue
            log = os.path.join(logdir, "calls")
            if fmt is None:
                ref = UndoReference(morv)
                top = ref.make()
                try:
                    subprocess.run([morv] + ref.args, cwd=os.path.join(top, "C"),
                                   env=UndoScratch.env(top, MORV_FAULT_LOG=log),
                                   capture_output=True, check=True)
                finally:
                    shutil.rmtree(top)
            else:
                ref = Scratch(name, fmt, drives, cwd)
                ref.run(morv, fmt, log=log)
            with open(log) as f:
                calls = f.read().splitlines()
            problems = []
            for k, call in enumerate(calls, 1):
                for kind in kinds:
                    runs += 1
                    result = planted_run(ref, morv, {"MORV_PLANT": "%d:%s" % (k, kind)},
                                         os.path.join(logdir, "held"))
                    for p in check(ref, *result):
                        problems.append("%s before call %d (%s): %s" % (kind, k, call, p))
            tally.record(name, problems, ": %d calls, %d plants each" % (len(calls), len(kinds)))
    finally:
        shutil.rmtree(logdir)
    print("%d planted runs" % runs)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
