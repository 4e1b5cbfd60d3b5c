#!/usr/bin/env python3
"""Runs that start in a directory removed before they began, or in the
host's root.

usage: start_dir_removed_test.py MORV

Without MORV_DRIVE_C, drive C is the start directory; a relative drive
variable is taken from it too. When that directory is gone, those drives do
not exist: a run must never take the host's root in their place. Nor is
the host's root drive C because a run started there: only a variable makes
the root a drive. The host's
root cannot be watched (nor risked), so each run is shut in a scratch
directory of its own (chroot; root only), which is then the root it would
escape to: it holds the binary with its libraries, the format file, a
target c:\\x.txt and a dos directory at its top, ready to be found there.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from support import file_tree
from tally import Tally

BANNER = (b"\nMorvane V1.2b - Copyright (c) the MORV developers.\n"
          b"                    Free to use and share; no warranty.\n\n")
DRIVE_MSG = b"\nError! Unable to change drive, check your path line.\n"
TEXT = b"DEVICE=HIMEM.SYS\r\nFILES=20\r\n"
FMT_C = b"~c:\\x.txt~\nFILES=20 ^ FILES=40\n#end\n"
FMT_D = b"~d:\\x.txt~\nFILES=20 ^ FILES=40\n#end\n"
START = "gone"  # the start directory, removed before the run begins


def hint(letter, path):
    return (b"morv: drive %s: of %s is not mapped; set MORV_DRIVE_%s to its directory\n"
            % (letter, path, letter))


EDITED = {"x.txt": b"DEVICE=HIMEM.SYS\r\nFILES=40\r\n", "dos/backup": None,
          "dos/backup/backup0": TEXT}
EDITED_MSG = BANNER + b"\n c:\\x.txt has been backed up to c:\\dos\\backup\\backup0\n"

# (name, where the run starts: the removed START or the root, format file in
# the jail, drive variables, stdout, stderr, status, what the run changes in
# the jail: {path: bytes, or None for a new directory})
CASES = [
    ("drive C without its variable does not exist", START, "job-c.fmt", {},
     BANNER + DRIVE_MSG, hint(b"C", b"c:\\x.txt"), 1, {}),
    ("a relative drive root does not exist", START, "job-d.fmt", {"MORV_DRIVE_D": "d"},
     BANNER + DRIVE_MSG, hint(b"D", b"d:\\x.txt"), 1, {}),
    ("drive C mapped relative to the start directory does not exist", START, "job-c.fmt",
     {"MORV_DRIVE_C": "."}, BANNER + DRIVE_MSG, hint(b"C", b"c:\\x.txt"), 1, {}),
    ("started in the root, drive C without its variable does not exist", "/",
     "job-c.fmt", {}, BANNER + DRIVE_MSG, hint(b"C", b"c:\\x.txt"), 1, {}),
    # The root is the host's root when its variable says so: the jail's top
    # is then found and edited (which also shows the jail works).
    ("drive C mapped to the root by its variable", START, "job-c.fmt",
     {"MORV_DRIVE_C": "/"}, EDITED_MSG, b"", 0, EDITED),
    ("started in the root, drive C mapped to it by its variable", "/", "job-c.fmt",
     {"MORV_DRIVE_C": "/"}, EDITED_MSG, b"", 0, EDITED),
]


def libraries(binary):
    """The shared objects the binary loads, as absolute paths."""
    out = subprocess.run(["ldd", binary], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    found = []
    for line in out.splitlines():
        words = line.replace("=>", " ").split()
        found += [w for w in words if w.startswith("/")]
    return found


def make_jail(morv):
    jail = tempfile.mkdtemp(prefix="morv-jail-")
    for path in [morv] + libraries(morv):
        inside = os.path.join(jail, path.lstrip("/"))
        os.makedirs(os.path.dirname(inside), exist_ok=True)
        shutil.copy2(path, inside)
    for rel, data in {"job-c.fmt": FMT_C, "job-d.fmt": FMT_D,
                      "x.txt": TEXT, "d/x.txt": TEXT}.items():
        os.makedirs(os.path.join(jail, os.path.dirname(rel)), exist_ok=True)
        with open(os.path.join(jail, rel), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(jail, "dos"))
    os.makedirs(os.path.join(jail, START))
    return jail


def run_case(morv, case):
    name, start, job, variables, want_out, want_err, want_status, changes = case
    jail = make_jail(morv)
    try:
        before = file_tree(jail, dirs=True)

        def shut_in():
            os.chroot(jail)
            os.chdir("/" + start.strip("/"))
            if start == START:
                os.rmdir("/" + START)

        env = {k: v for k, v in os.environ.items() if not k.startswith("MORV_")}
        env.update(variables)
        try:
            proc = subprocess.run(["/" + morv.lstrip("/"), "/" + job], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, preexec_fn=shut_in,
                                  timeout=30)
        except subprocess.TimeoutExpired:
            return ["the run did not end within 30 s"]
        problems = []
        if proc.stdout != want_out:
            problems.append("stdout %r, expected %r" % (proc.stdout, want_out))
        if proc.stderr != want_err:
            problems.append("stderr %r, expected %r" % (proc.stderr, want_err))
        if proc.returncode != want_status:
            problems.append("exit status %d, expected %d" % (proc.returncode, want_status))
        want = dict(before)
        if start == START:
            del want[START]
        want.update(changes)
        after = file_tree(jail, dirs=True)
        for rel in sorted(set(want) | set(after)):
            if rel not in after:
                problems.append("missing: " + rel)
            elif rel not in want:
                problems.append("unexpected: " + rel)
            elif want[rel] != after[rel]:
                problems.append("%s holds %r, expected %r" % (rel, after[rel], want[rel]))
        return problems
    finally:
        shutil.rmtree(jail, ignore_errors=True)


def main():
    morv = os.path.abspath(sys.argv[1])
    tally = Tally(show_skipped=True)
    for case in CASES:
        if os.geteuid() != 0:
            tally.skip(case[0], "only root may shut a run in a directory (chroot)")
        elif os.environ.get("MORV_SANITIZED"):
            tally.skip(case[0], "a sanitized binary needs /proc, which the jail lacks")
        else:
            tally.record(case[0], run_case(morv, case))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
