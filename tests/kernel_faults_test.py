#!/usr/bin/env python3
"""Real kernel failures under the real program: no mocks, no test build.

usage: kernel_faults_test.py MORV

A tiny tmpfs as drive C makes writes fail with "No space left on device",
a read-only mount as the current directory makes "temp.ffp" impossible to
create, and a mount below a drive's root makes the rename cross file
systems. Each case needs root and the mount system call; where either is
missing the case is skipped with a message. For each case stdout, stderr,
the exit status and every file of every drive are checked byte for byte.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from e2e import BANNER, backup_msg  # noqa: E402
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
    """{"X/relative path": bytes} of every file of every drive."""
    return {letter + "/" + rel: data for letter, root in roots.items()
            for rel, data in file_tree(root).items()}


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


RO_FMT = (b"~d:\\config.sys~\nbuffers=15 ^\nlastdrive=z ^ lastdrive=z ^ files=20\n"
          b"^ rem set ^ dos=high\n#end\n")
RO_OUT = (BANNER + backup_msg(b"d:\\config.sys", 0) + b"\nFilename - temp.ffp\n" * 3)
RO_ERR = b"Unable to open temp file.: Read-only file system\n" * 3


def current_dir_read_only_bind(s):
    c = s.mount_point("C")
    os.makedirs(os.path.join(c, "dos"))
    d = s.mount_point("D")
    put(d, "config.sys", CONFIG)
    here = os.path.join(d, "ro")
    put(here, "job.fmt", RO_FMT)
    s.read_only(here)
    s.drive("C", c)
    s.drive("D", d)
    return here, RO_OUT, RO_ERR, 2, {"C/dos/backup/backup0": CONFIG}


def drive_read_only_tmpfs(s):
    c = s.mount_point("C")
    os.makedirs(os.path.join(c, "dos"))
    d = s.mount_point("D")
    s.tmpfs(d, "1m")
    put(d, "config.sys", CONFIG)
    put(d, "job.fmt", RO_FMT)
    s.read_only(d)
    s.drive("C", c)
    s.drive("D", d)
    return d, RO_OUT, RO_ERR, 2, {"C/dos/backup/backup0": CONFIG}


def rename_across_mounts(s):
    # One drive, two file systems: the current directory is a mount of its
    # own, so "temp.ffp" cannot be renamed onto the target.
    c = s.mount_point("C")
    os.makedirs(os.path.join(c, "dos"))
    d = s.mount_point("D")
    put(d, "data/config.sys", CONFIG)
    here = os.path.join(d, "cwd")
    os.makedirs(here)
    s.tmpfs(here, "1m")
    put(here, "job.fmt", b"~d:\\data\\config.sys~\nbuffers=15 ^\n#end\n")
    s.drive("C", c)
    s.drive("D", d)
    out = (BANNER + backup_msg(b"d:\\data\\config.sys", 0)
           + b"Unable to rename 'temp.ffp' to d:\\data\\config.sys\n")
    err = b"Rename Error!: Invalid cross-device link\n"
    edited = crlf(b"FILES=20\nDEVICE=C:\\DOS\\HIMEM.SYS\nDOS=HIGH\n")
    return here, out, err, 2, {"C/dos/backup/backup0": CONFIG, "D/cwd/temp.ffp": edited}


CASES = [
    ("rewrite of a target does not fit on its drive", rewrite_does_not_fit),
    ("backup copy does not fit on drive C", backup_does_not_fit),
    ("backup copy of a drive D target does not fit on drive C", backup_of_other_drive_does_not_fit),
    ("current directory on a read-only bind mount", current_dir_read_only_bind),
    ("drive on a tmpfs remounted read-only", drive_read_only_tmpfs),
    ("current directory is a mount of its own", rename_across_mounts),
]


def run_case(morv, setup):
    s = Scratch()
    try:
        cwd, out, err, status, after = setup(s)
        before = files_of(s.roots)
        env = drive_env(s.roots)
        proc = subprocess.run([morv, "job.fmt"], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        got = files_of(s.roots)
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
    finally:
        s.cleanup()


def main():
    if len(sys.argv) != 2:
        print("usage: kernel_faults_test.py MORV")
        return 2
    morv = os.path.abspath(sys.argv[1])
    tally = Tally(show_ok=True, show_skipped=True)
    for name, setup in CASES:
        if not can_mount():
            tally.skip(name, "needs root and mount")
            continue
        try:
            problems = run_case(morv, setup)
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
            problems = ["setting up or running the case failed: %s" % e]
        tally.record(name, problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
