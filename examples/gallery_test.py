#!/usr/bin/env python3
"""Runs every job of the example gallery with the real morv binary.

usage: gallery_test.py MORV [EXAMPLES_DIR]

Each job in gallery/<name>/ runs on a fresh copy of drive_c, with the
format file beside the drive, and must give exactly:
  stdout            what the run prints (stderr stays empty, exit status 0);
  result/<path>     every file of the drive that the job changes, byte for
                    byte; every other file stays as it was, and each backup
                    copy that the run reports holds its target's original
                    bytes;
  result_again/<path>
                    the files that a second run of the job on the result
                    changes again (none when it is absent: the job can run
                    twice);
  preview           what `morv --dry-run --color=never job.fmt` prints, with
                    @DRIVE_C@ for the host directory of drive C. Nothing on
                    the drive may change then, modes and times included.
                    Checked when the binary has the preview.
"""

import difflib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from support import drive_env, file_tree  # noqa: E402
from tally import Tally  # noqa: E402

BANNER_START = b"\nMorvane "
BACKUP_REPORT = re.compile(rb"\n (.*) has been backed up to c:\\dos\\backup\\backup(\d+)\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree_state(root):
    """Everything a preview must leave alone: each entry's kind, mode, size,
    modification time and contents."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            st = os.lstat(full)
            data = read(full) if stat.S_ISREG(st.st_mode) else None
            state[os.path.relpath(full, root)] = (
                st.st_mode, st.st_size, st.st_mtime_ns, data)
    return state


def dos_to_drive_path(dos_path, drive_files):
    """The drive's file named by an absolute c: path, matched without regard
    to case as morv matches names."""
    wanted = dos_path[3:].replace(b"\\", b"/").decode("latin-1").lower()
    for rel in drive_files:
        if rel.lower() == wanted:
            return rel
    return None


class Scratch:
    """A fresh copy of the example drive as drive C, with c:\\dos, and the
    job's format file beside it."""

    def __init__(self, examples, job_dir):
        self.top = tempfile.mkdtemp(prefix="morv-gallery-")
        self.drive = os.path.join(self.top, "C")
        shutil.copytree(os.path.join(examples, "drive_c"), self.drive)
        os.mkdir(os.path.join(self.drive, "dos"))
        shutil.copy(os.path.join(job_dir, "job.fmt"), os.path.join(self.top, "job.fmt"))

    def run(self, morv, *args):
        env = drive_env({"C": self.drive})
        env.pop("NO_COLOR", None)
        return subprocess.run([morv] + list(args) + ["job.fmt"], cwd=self.top, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30)

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


def compare(label, want, got):
    if want == got:
        return []
    lines = ["%s differs:" % label]
    for line in difflib.unified_diff(want.decode("latin-1").splitlines(True),
                                     got.decode("latin-1").splitlines(True),
                                     "expected", "actual"):
        lines.append("    " + repr(line))
    return lines


def expected_files(job_dir, name):
    """{path: bytes} of the files under job_dir/name ({} when it is absent)."""
    path = os.path.join(job_dir, name)
    return file_tree(path) if os.path.isdir(path) else {}


def check_one_run(morv, scratch, stdout, before, changed, label):
    """One run on the scratch drive that holds `before`: the output is
    `stdout`, the files in `changed` are replaced, every other file stays, and
    each reported backup holds its target as it was before this run."""
    proc = scratch.run(morv)
    problems = compare(label + "stdout", stdout, proc.stdout)
    problems += compare(label + "stderr", b"", proc.stderr)
    if proc.returncode != 0:
        problems.append("%sexit status: expected 0, actual %d" % (label, proc.returncode))
    want = dict(before)
    for rel, data in changed.items():
        if rel not in before:
            problems.append("%sexpected %s names no file of the drive" % (label, rel))
        want[rel] = data
    for target, number in BACKUP_REPORT.findall(proc.stdout):
        rel = dos_to_drive_path(target, before)
        if rel is None:
            problems.append("%sbackup of %r: no such file on the drive" % (label, target))
        else:
            want["dos/backup/backup" + number.decode()] = before[rel]
    got = file_tree(scratch.drive)
    for rel in sorted(set(want) | set(got)):
        if rel not in got:
            problems.append("%smissing: %s" % (label, rel))
        elif rel not in want:
            problems.append("%sunexpected: %s" % (label, rel))
        else:
            problems += compare(label + "file " + rel, want[rel], got[rel])
    return problems, got


def check_runs(morv, examples, job_dir):
    """The job run twice on the same drive. The second run reads what the
    first one wrote: it changes nothing more unless the job has
    `result_again/` (an insert-after adds its line again at every run)."""
    stdout_path = os.path.join(job_dir, "stdout")
    if not os.path.exists(stdout_path):
        return ["no expected stdout (gallery/%s/stdout)" % os.path.basename(job_dir)]
    stdout = read(stdout_path)
    scratch = Scratch(examples, job_dir)
    try:
        original = file_tree(os.path.join(examples, "drive_c"))
        problems, after_first = check_one_run(
            morv, scratch, stdout, original, expected_files(job_dir, "result"), "")
        if problems:
            return problems
        problems, _ = check_one_run(morv, scratch, stdout, after_first,
                                    expected_files(job_dir, "result_again"), "second run: ")
        return problems
    finally:
        scratch.remove()


def has_preview(morv, examples, job_dir):
    """A morv without the preview takes the extra argument for a call for
    help and shows the help pages in place of the banner."""
    scratch = Scratch(examples, job_dir)
    try:
        return scratch.run(morv, "--dry-run", "--color=never").stdout.startswith(BANNER_START)
    finally:
        scratch.remove()


def check_preview(morv, examples, job_dir):
    expected_path = os.path.join(job_dir, "preview")
    if not os.path.exists(expected_path):
        return ["no expected preview (gallery/%s/preview)" % os.path.basename(job_dir)]
    scratch = Scratch(examples, job_dir)
    try:
        before = tree_state(scratch.top)
        proc = scratch.run(morv, "--dry-run", "--color=never")
        after = tree_state(scratch.top)
        want = read(expected_path).replace(b"@DRIVE_C@", os.fsencode(scratch.drive))
        problems = compare("preview", want, proc.stdout)
        problems += compare("preview stderr", b"", proc.stderr)
        if proc.returncode != 0:
            problems.append("preview exit status: expected 0, actual %d" % proc.returncode)
        for rel in sorted(set(before) | set(after)):
            if before.get(rel) != after.get(rel):
                problems.append("the preview changed %s" % rel)
        return problems
    finally:
        scratch.remove()


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    morv = os.path.abspath(sys.argv[1])
    examples = sys.argv[2] if len(sys.argv) == 3 else os.path.dirname(os.path.abspath(__file__))
    gallery = os.path.join(examples, "gallery")
    jobs = sorted(d for d in os.listdir(gallery) if os.path.isdir(os.path.join(gallery, d)))
    tally = Tally(show_ok=True, show_skipped=True)
    preview = has_preview(morv, examples, os.path.join(gallery, jobs[0]))
    for name in jobs:
        job_dir = os.path.join(gallery, name)
        tally.record(name, check_runs(morv, examples, job_dir))
        if preview:
            tally.record(name + " (preview)", check_preview(morv, examples, job_dir))
        else:
            tally.skip(name + " (preview)", "this morv has no --dry-run")
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
