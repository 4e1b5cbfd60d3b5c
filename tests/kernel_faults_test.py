#!/usr/bin/env python3
"""Real kernel failures under the real program: no mocks, no test build.

usage: kernel_faults_test.py MORV

A tiny tmpfs as drive C makes writes fail with "No space left on device",
a read-only mount as the current directory makes "temp.ffp" impossible to
create, and a mount below a drive's root puts a target on another file
system than the current directory (a link's file on one inside the drive
too); a read-only or full drive C keeps the backup directory from being
made, and the backup's report says why. Each case needs root and the mount
system call; where either is missing the case is skipped with a message.
For each case stdout, stderr, the exit status and every file of every
drive are checked byte for byte. Then the case is set up again and
previewed (-n): it must tell what the run did (status, error stream,
messages, a diff of each file the run changed) and change nothing, except
where a failure is met only by writing (a full disk).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from e2e import BANNER, backup_msg  # noqa: E402
from preview_differential import (  # noqa: E402
    BACKUP_REPORT, SUMMARY, diff_lines, parse_sections, patch)
from support import crlf, drive_env, file_tree  # noqa: E402
from tally import Tally  # noqa: E402

ANY = object()  # in `after`: the file may hold anything, or be missing

CONFIG = crlf(b"FILES=20\nBUFFERS=15\nDEVICE=C:\\DOS\\HIMEM.SYS\nDOS=HIGH\n")


def text_of(size):
    """About `size` bytes of CR LF lines."""
    lines, n = [], 0
    while n < size:
        line = b"line %06d of a file that fills the little disk\r\n" % len(lines)
        lines.append(line)
        n += len(line)
    return b"".join(lines)


BIG = text_of(100 * 1024)      # fits twice in 256 KiB, not three times
BIGGER = text_of(150 * 1024)   # does not fit twice


def run_mount(*args):
    return subprocess.run(["mount"] + list(args), capture_output=True)


def umount(path):
    if subprocess.run(["umount", path], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", path], capture_output=True)


_can_mount = None


def can_mount():
    """Root, and a tmpfs can be mounted here."""
    global _can_mount
    if _can_mount is None:
        _can_mount = False
        if hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("mount"):
            point = tempfile.mkdtemp(prefix="morv-mount-probe-")
            try:
                if run_mount("-t", "tmpfs", "-o", "size=64k", "tmpfs", point).returncode == 0:
                    _can_mount = True
                    umount(point)
            finally:
                os.rmdir(point)
    return _can_mount


class Scratch:
    """Drive roots below one scratch directory; some of them mounts."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="morv-kernel-")
        self.mounts = []
        self.roots = {}

    def mount_point(self, name):
        return tempfile.mkdtemp(prefix=name + "-", dir=self.top)

    def tmpfs(self, point, size):
        proc = run_mount("-t", "tmpfs", "-o", "size=%s,mode=755" % size, "tmpfs", point)
        if proc.returncode != 0:
            raise RuntimeError("mount tmpfs: " + proc.stderr.decode(errors="replace"))
        self.mounts.append(point)

    def read_only(self, point):
        """Makes a mount point read-only: a tmpfs by remounting it, a plain
        directory by a read-only bind mount of itself."""
        if point in self.mounts:
            proc = run_mount("-o", "remount,ro", point)
        else:
            proc = run_mount("--bind", point, point)
            if proc.returncode == 0:
                self.mounts.append(point)
                proc = run_mount("-o", "remount,bind,ro", point)
        if proc.returncode != 0:
            raise RuntimeError("read-only mount: " + proc.stderr.decode(errors="replace"))

    def bind(self, source, point):
        proc = run_mount("--bind", source, point)
        if proc.returncode != 0:
            raise RuntimeError("bind mount: " + proc.stderr.decode(errors="replace"))
        self.mounts.append(point)

    def drive(self, letter, root):
        self.roots[letter] = root

    def cleanup(self):
        for point in reversed(self.mounts):
            umount(point)
        shutil.rmtree(self.top, ignore_errors=True)


def put(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def files_of(roots):
    """{"X/relative path": bytes} of every file of every drive; a link is
    no file of its own (what it names is one)."""
    return {letter + "/" + rel: data for letter, root in roots.items()
            for rel, data in file_tree(root).items()
            if not os.path.islink(os.path.join(root, rel))}


# Each setup builds the drives in a Scratch and returns (start directory,
# expected stdout, expected stderr, expected status, {file: expected}).
# Files not named must be as they were before the run; a new file that is
# not named (a stray temp.ffp) fails the case.

def rewrite_does_not_fit(s):
    c = s.mount_point("C")
    s.tmpfs(c, "256k")
    os.makedirs(os.path.join(c, "dos"))
    put(c, "big.txt", BIG)
    d = s.mount_point("D")
    put(d, "config.sys", CONFIG)
    put(c, "job.fmt", b"~c:\\big.txt~\nline 000007 ^\n~d:\\config.sys~\nbuffers=15 ^\n#end\n")
    s.drive("C", c)
    s.drive("D", d)
    out = (BANNER + backup_msg(b"c:\\big.txt", 0) + b"\nFilename - temp.ffp\n"
           + backup_msg(b"d:\\config.sys", 1))
    err = b"Unable to write temp file.: No space left on device\n"
    after = {"C/dos/backup/backup0": BIG, "C/dos/backup/backup1": CONFIG,
             "D/config.sys": crlf(b"FILES=20\nDEVICE=C:\\DOS\\HIMEM.SYS\nDOS=HIGH\n")}
    return c, out, err, 2, after


def backup_does_not_fit(s):
    c = s.mount_point("C")
    s.tmpfs(c, "256k")
    os.makedirs(os.path.join(c, "dos"))
    put(c, "big.txt", BIGGER)
    put(c, "job.fmt", b"~c:\\big.txt~\nline 000007 ^\n#end\n")
    s.drive("C", c)
    out = BANNER + b"Problem file: c:\\dos\\backup\\backup0"
    err = b"Unable to write file for backup.: No space left on device\n"
    return c, out, err, 1, {"C/dos/backup/backup0": ANY}


def backup_of_other_drive_does_not_fit(s):
    c = s.mount_point("C")
    s.tmpfs(c, "256k")
    os.makedirs(os.path.join(c, "dos"))
    put(c, "job.fmt", b"~d:\\data\\big.txt~\nline 000007 ^\n#end\n")
    d = s.mount_point("D")
    put(d, "data/big.txt", BIGGER + BIGGER)
    s.drive("C", c)
    s.drive("D", d)
    out = BANNER + b"Problem file: c:\\dos\\backup\\backup0"
    err = b"Unable to write file for backup.: No space left on device\n"
    return c, out, err, 1, {"C/dos/backup/backup0": ANY}


def ro_fmt(target):
    return (b"~" + target + b"~\nbuffers=15 ^\nlastdrive=z ^ lastdrive=z ^ files=20\n"
            b"^ rem set ^ dos=high\n#end\n")


def ro_out(target):
    return BANNER + backup_msg(target, 0) + b"\nFilename - temp.ffp\n" * 3


RO_ERR = b"Unable to open temp file.: Read-only file system\n" * 3
EDITED = crlf(b"FILES=20\nDEVICE=C:\\DOS\\HIMEM.SYS\nDOS=HIGH\n")


def drives_c_and_d(s):
    """Drive C with its dos directory, and drive D: D's root."""
    c = s.mount_point("C")
    os.makedirs(os.path.join(c, "dos"))
    s.drive("C", c)
    d = s.mount_point("D")
    s.drive("D", d)
    return d


def current_dir_read_only_bind(s):
    # The target is on the read-only mount too: "temp.ffp" has no place.
    d = drives_c_and_d(s)
    here = os.path.join(d, "ro")
    put(here, "config.sys", CONFIG)
    put(here, "job.fmt", ro_fmt(b"d:\\ro\\config.sys"))
    s.read_only(here)
    return (here, ro_out(b"d:\\ro\\config.sys"), RO_ERR, 2,
            {"C/dos/backup/backup0": CONFIG})


def drive_read_only_tmpfs(s):
    d = drives_c_and_d(s)
    s.tmpfs(d, "1m")
    put(d, "config.sys", CONFIG)
    put(d, "job.fmt", ro_fmt(b"d:\\config.sys"))
    s.read_only(d)
    return d, ro_out(b"d:\\config.sys"), RO_ERR, 2, {"C/dos/backup/backup0": CONFIG}


# A target on another file system than its drive's current directory is
# replaced through a "temp.ffp" beside it, which the rename does not leave.

def current_dir_is_a_mount(s):
    d = drives_c_and_d(s)
    put(d, "data/config.sys", CONFIG)
    here = os.path.join(d, "cwd")
    os.makedirs(here)
    s.tmpfs(here, "1m")
    put(here, "job.fmt", b"~d:\\data\\config.sys~\nbuffers=15 ^\n#end\n")
    out = BANNER + backup_msg(b"d:\\data\\config.sys", 0)
    return here, out, b"", 0, {"C/dos/backup/backup0": CONFIG, "D/data/config.sys": EDITED}


def current_dir_read_only_bind_target_below(s):
    # A bind mount is a file system of its own to a rename, even of the
    # same device; the block of edit lines is written once.
    d = drives_c_and_d(s)
    put(d, "config.sys", CONFIG)
    here = os.path.join(d, "ro")
    put(here, "job.fmt", ro_fmt(b"d:\\config.sys"))
    s.read_only(here)
    out = BANNER + backup_msg(b"d:\\config.sys", 0)
    edited = crlf(b"FILES=20\nlastdrive=z\nDEVICE=C:\\DOS\\HIMEM.SYS\nDOS=HIGH\nrem set\n")
    return here, out, b"", 0, {"C/dos/backup/backup0": CONFIG, "D/config.sys": edited}


def target_dir_is_a_bind_mount(s):
    d = drives_c_and_d(s)
    elsewhere = s.mount_point("elsewhere")
    put(elsewhere, "config.sys", CONFIG)
    os.makedirs(os.path.join(d, "data"))
    s.bind(elsewhere, os.path.join(d, "data"))
    put(d, "job.fmt", b"~d:\\data\\config.sys~\nbuffers=15 ^\nfiles=20 ^ FILES=30\n#end\n")
    out = BANNER + backup_msg(b"d:\\data\\config.sys", 0)
    edited = crlf(b"FILES=30\nDEVICE=C:\\DOS\\HIMEM.SYS\nDOS=HIGH\n")
    return d, out, b"", 0, {"C/dos/backup/backup0": CONFIG, "D/data/config.sys": edited}


def link_to_another_file_system(s):
    # "temp.ffp" goes beside the link, on the current directory's file
    # system; the file the link names is on another: the rename fails.
    d = drives_c_and_d(s)
    other = s.mount_point("other")
    s.tmpfs(other, "1m")
    put(other, "config.sys", CONFIG)
    os.symlink(os.path.join(other, "config.sys"), os.path.join(d, "link.sys"))
    put(d, "job.fmt", b"~d:\\link.sys~\nbuffers=15 ^\n#end\n")
    out = (BANNER + backup_msg(b"d:\\link.sys", 0)
           + b"Unable to rename 'temp.ffp' to d:\\link.sys\n")
    err = b"Rename Error!: Invalid cross-device link\n"
    return d, out, err, 2, {"C/dos/backup/backup0": CONFIG, "D/temp.ffp": EDITED}


def link_to_another_file_system_inside_the_drive(s):
    # The file the link names is on another file system inside the drive:
    # "temp.ffp" goes beside that file, and the rename stays on it.
    d = drives_c_and_d(s)
    other = os.path.join(d, "other")
    os.makedirs(other)
    s.tmpfs(other, "1m")
    put(other, "config.sys", CONFIG)
    os.symlink("other/config.sys", os.path.join(d, "link.sys"))
    put(d, "job.fmt", b"~d:\\link.sys~\nbuffers=15 ^\n#end\n")
    out = BANNER + backup_msg(b"d:\\link.sys", 0)
    return d, out, b"", 0, {"C/dos/backup/backup0": CONFIG, "D/other/config.sys": EDITED}


# The backup directory cannot be made: the backup's report says why, not
# that the directory is missing.
def backup_directory_on_a_read_only_drive(s):
    c = s.mount_point("C")
    s.tmpfs(c, "256k")
    os.makedirs(os.path.join(c, "dos"))
    put(c, "config.sys", CONFIG)
    put(c, "job.fmt", b"~c:\\config.sys~\nbuffers=15 ^\n#end\n")
    s.read_only(c)
    s.drive("C", c)
    out = BANNER + b"Problem file: c:\\dos\\backup\\backup0"
    return c, out, b"Unable to open file for backup.: Read-only file system\n", 1, {}


def backup_directory_on_a_full_drive(s):
    # Full of names: no inode is left for the directory.
    c = s.mount_point("C")
    s.tmpfs(c, "256k,nr_inodes=16")
    os.makedirs(os.path.join(c, "dos"))
    put(c, "config.sys", CONFIG)
    put(c, "job.fmt", b"~c:\\config.sys~\nbuffers=15 ^\n#end\n")
    fills = {}
    try:
        while True:
            name = "fill%d" % len(fills)
            os.close(os.open(os.path.join(c, name), os.O_WRONLY | os.O_CREAT, 0o644))
            fills["C/" + name] = b""
    except OSError:
        pass
    s.drive("C", c)
    out = BANNER + b"Problem file: c:\\dos\\backup\\backup0"
    return c, out, b"Unable to open file for backup.: No space left on device\n", 1, fills


def backup_from_another_file_system(s):
    # The kernel copies no file from one file system into another: the
    # backup copy goes through the program's own buffer, byte for byte.
    d = drives_c_and_d(s)
    s.tmpfs(d, "1m")
    data = BIG + b"lone\rCR, Ctrl-Z\x1a and after\r\n" + BIG[:5000]
    put(d, "big.txt", data)
    put(d, "job.fmt", b"~d:\\big.txt~\n#end\n")
    return d, BANNER + backup_msg(b"d:\\big.txt", 0), b"", 0, {"C/dos/backup/backup0": data}


# (name, setup, why a preview cannot tell what the run meets, or None)
FULL_DISK = "a full disk is met only by writing"
CASES = [
    ("rewrite of a target does not fit on its drive", rewrite_does_not_fit, FULL_DISK),
    ("backup copy does not fit on drive C", backup_does_not_fit, FULL_DISK),
    ("backup copy of a drive D target does not fit on drive C",
     backup_of_other_drive_does_not_fit, FULL_DISK),
    ("current directory and target on a read-only bind mount", current_dir_read_only_bind, None),
    ("drive on a tmpfs remounted read-only", drive_read_only_tmpfs, None),
    ("current directory is a mount of its own", current_dir_is_a_mount, None),
    ("current directory on a read-only bind mount, target below the drive root",
     current_dir_read_only_bind_target_below, None),
    ("target's directory is a bind mount", target_dir_is_a_bind_mount, None),
    ("target is a link to a file on another file system", link_to_another_file_system, None),
    ("backup copy of a target on another file system", backup_from_another_file_system, None),
    ("target is a link to a file on another file system inside the drive",
     link_to_another_file_system_inside_the_drive, None),
    ("backup directory on a read-only drive", backup_directory_on_a_read_only_drive, None),
    ("backup directory on a full drive", backup_directory_on_a_full_drive, FULL_DISK),
]


def run_on_fresh_drives(morv, setup, args):
    """(the case's expectations, the files before, the files after, the
    finished process) of one run on drives set up anew."""
    s = Scratch()
    try:
        expected = setup(s)
        before = files_of(s.roots)
        proc = subprocess.run([morv] + args, cwd=expected[0], env=drive_env(s.roots),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        # Each diff header's host path as a drive's file: "X/path".
        roots = {letter: os.path.realpath(root).encode() + b"/"
                 for letter, root in s.roots.items()}
        proc.stdout = re.sub(
            rb"(?m)^((?:---|\+\+\+) [^\t\n]*\t)([^\n]*)$",
            lambda m: m.group(1) + next(
                (letter.encode() + b"/" + m.group(2)[len(root):]
                 for letter, root in roots.items() if m.group(2).startswith(root)),
                m.group(2)),
            proc.stdout)
        return expected, before, files_of(s.roots), proc
    finally:
        s.cleanup()


def run_problems(expected, before, got, proc):
    _, out, err, status, after = expected
    problems = []
    for what, want, have in (("stdout", out, proc.stdout), ("stderr", err, proc.stderr),
                             ("status", status, proc.returncode)):
        if want != have:
            problems.append("%s: expected %r, got %r" % (what, want, have))
    for rel in sorted(set(before) | set(got) | set(after)):
        want = after.get(rel, before.get(rel))
        if want is ANY:
            continue
        have = got.get(rel)
        if want is None and have is not None:
            problems.append("%s: unexpected file (%d bytes)" % (rel, len(have)))
        elif want is not None and have is None:
            problems.append("%s: missing" % rel)
        elif want != have:
            problems.append("%s: expected %d bytes %r..., got %d bytes %r..."
                            % (rel, len(want), want[:40], len(have), have[:40]))
    return problems


def preview_problems(morv, setup, before, after, real):
    """The preview of the case against its real run: the same status and
    error reports, the run's messages, then a diff of each file the run
    changed (backups and "temp.ffp" aside) that gives the run's result."""
    _, dry_before, dry_after, dry = run_on_fresh_drives(morv, setup, ["-n", "job.fmt"])
    problems = ["the preview changed files"] if dry_after != dry_before else []
    if dry.returncode != real.returncode:
        problems.append("status: run %d, preview %d" % (real.returncode, dry.returncode))
    if dry.stderr != real.stderr:
        problems.append("stderr: run %r, preview %r" % (real.stderr, dry.stderr))
    messages = BACKUP_REPORT.sub(b"", real.stdout)
    if not dry.stdout.startswith(messages):
        return problems + ["stdout: run %r, preview %r" % (messages, dry.stdout)]
    rest = dry.stdout[len(messages):]
    if messages and not messages.endswith(b"\n") and rest.startswith(b"\n"):
        rest = rest[1:]
    summary = SUMMARY.search(rest)
    if not summary:
        return problems + ["no summary line after %r" % rest]
    diffs = rest[:summary.start()]
    sections = parse_sections(diffs[:-1], problems) if diffs else []
    changed = {rel for rel in after if rel in before and after[rel] != before[rel]
               and "/dos/backup/" not in rel.lower() and not rel.lower().endswith("temp.ffp")}
    shown = {host.decode() for host, _ in sections}
    if shown != changed:
        problems.append("changed by the run: %s; diffs shown: %s" % (sorted(changed), sorted(shown)))
    for host, hunks in sections:
        rel = host.decode()
        if rel in changed and patch(diff_lines(before[rel]), hunks, problems) != \
                diff_lines(after[rel]):
            problems.append("the diff of %s does not give the run's result" % rel)
    return problems


def main():
    if len(sys.argv) != 2:
        print("usage: kernel_faults_test.py MORV")
        return 2
    morv = os.path.abspath(sys.argv[1])
    tally = Tally(show_ok=True, show_skipped=True)
    for name, setup, unforeseen in CASES:
        if not can_mount():
            tally.skip(name, "needs root and mount")
            continue
        try:
            expected, before, after, real = run_on_fresh_drives(morv, setup, ["job.fmt"])
            problems = run_problems(expected, before, after, real)
            if unforeseen is None:
                problems += ["preview: " + p for p in
                             preview_problems(morv, setup, before, after, real)]
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
            problems = ["setting up or running the case failed: %s" % e]
        tally.record(name, problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
