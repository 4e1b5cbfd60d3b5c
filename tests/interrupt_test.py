#!/usr/bin/env python3
"""SIGINT, SIGTERM and SIGHUP while a run writes its files.

usage: interrupt_test.py PATH_TO_MORV
       interrupt_test.py --wine PATH_TO_MORV_EXE   (MORV_WINE_RUN set)

For each signal and each file a run writes in the making (the backup
copy's backup0.$$$, then temp.ffp), a run over a large target gets the
signal as soon as that file is seen with bytes in it. Afterwards:

- the program ended by the signal itself (a shell sees 128 + its number);
- neither temp.ffp nor backup0.$$$ is left behind;
- the target is byte for byte as it was or as a whole run leaves it;
- the run lock is free: a second run at once neither waits nor says so.

A temp.ffp that a failed replace left behind (a read-only target) is
complete, and stays when a later block of the run is interrupted.

A run that ends before the file is seen is started again (up to a few
times). Prints "N passed, M failed"; exits non-zero on any failure.

Under Wine, SIGINT to the program is the console's Ctrl-C event, and a
program that event ends exits with STATUS_CONTROL_C_EXIT (a shell sees
its low byte).
"""

import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import crlf, drive_env  # noqa: E402

LINE = b"x" * 63 + b"\n"
TEXT = LINE * 500000 + b"mouse.com\n" + LINE * 500000  # 64 MB
JOB = b"~c:\\big.txt~\nmouse.com ^\n#end\n"
SMALL_JOB = b"~c:\\t.txt~\nb ^\n#end\n"
IN_MAKING = {"backup copy": "dos/backup/backup0.$$$", "temp.ffp": "temp.ffp"}
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
CONTROL_C_EXIT = 0xC000013A & 0xFF
WINE = None  # the Wine backend, when the program is a Windows one
ATTEMPTS = 8
TIMEOUT = 60


def digest(data):
    return hashlib.sha256(data).hexdigest()


AS_IT_WAS = digest(TEXT)
EDITED = digest(crlf(TEXT.replace(b"mouse.com\n", b"")))


def file_digest(path):
    with open(path, "rb") as f:
        return digest(f.read())


class Drive:
    """Drives C and D in a scratch directory, with the large target on
    drive C and the jobs; under Wine they are the prefix's drives."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="morv-interrupt-")
        self.c = os.path.join(self.top, "C")
        self.d = os.path.join(self.top, "D")
        os.makedirs(os.path.join(self.c, "dos"))
        os.makedirs(self.d)
        self.write("big.txt", TEXT)
        self.write("job.fmt", JOB)
        self.write("t.txt", b"a\nb\n")
        self.write("small.fmt", SMALL_JOB)
        self.env = drive_env({"C": self.c, "D": self.d})
        self.undo = WINE.lay_out(self.top) if WINE else None

    def write(self, rel, data):
        with open(os.path.join(self.c, rel), "wb") as f:
            f.write(data)

    def path(self, rel):
        return os.path.join(self.c, rel)

    def start(self, morv, job):
        command = [os.environ["MORV_WINE_RUN"], morv, job] if WINE else [morv, job]
        return subprocess.Popen(command, cwd=self.c, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def remove(self):
        if self.undo:
            self.undo()
        shutil.rmtree(self.top)


def ended_by(proc, sig):
    return proc.returncode == (CONTROL_C_EXIT if WINE else -sig)


def signal_when_seen(proc, path, sig):
    """Sends sig once path holds bytes; False when the run ended first."""
    while proc.poll() is None:
        try:
            if os.stat(path).st_size > 0:
                proc.send_signal(sig)
                return True
        except FileNotFoundError:
            pass
    return False


def problems_after(drive, morv, proc, sig):
    problems = []
    proc.communicate(timeout=TIMEOUT)
    if not ended_by(proc, sig):
        problems.append("ended with status %d, not by the signal" % proc.returncode)
    for rel in IN_MAKING.values():
        if os.path.lexists(drive.path(rel)):
            problems.append("%s left behind (%d bytes)" % (rel, os.path.getsize(drive.path(rel))))
    state = file_digest(drive.path("big.txt"))
    if state not in (AS_IT_WAS, EDITED):
        problems.append("the target is neither as it was nor as edited")
    # The lock went with the run: the next one starts at once.
    second = drive.start(morv, "small.fmt")
    try:
        out, err = second.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        second.kill()
        second.communicate()
        return problems + ["a second run waited for the lock"]
    if second.returncode != 0 or err:
        problems.append("a second run: status %d, stderr %r" % (second.returncode, err))
    return problems


def interrupt(morv, sig, rel):
    """Problems of a run interrupted while it writes rel; None when no run
    could be caught writing it."""
    for _ in range(ATTEMPTS):
        drive = Drive()
        try:
            proc = drive.start(morv, "job.fmt")
            if signal_when_seen(proc, drive.path(rel), sig):
                return problems_after(drive, morv, proc, sig)
            proc.communicate()
        finally:
            drive.remove()
    return None


def leftover_kept(morv):
    """Problems of a run interrupted in its second block, after its first
    left a complete temp.ffp beside a read-only target."""
    for _ in range(ATTEMPTS):
        drive = Drive()
        d = drive.d
        os.rename(drive.path("big.txt"), os.path.join(d, "big.txt"))
        drive.write("ro.txt", b"a\nb\n")
        os.chmod(drive.path("ro.txt"), 0o444)
        drive.write("two.fmt", b"~c:\\ro.txt~\nb ^\n~d:\\big.txt~\nmouse.com ^\n#end\n")
        try:
            proc = drive.start(morv, "two.fmt")
            if not signal_when_seen(proc, os.path.join(d, "temp.ffp"), signal.SIGINT):
                proc.communicate()
                continue
            proc.communicate(timeout=TIMEOUT)
            problems = []
            if not ended_by(proc, signal.SIGINT):
                problems.append("ended with status %d" % proc.returncode)
            if os.path.lexists(os.path.join(d, "temp.ffp")):
                problems.append("D's temp.ffp left behind")
            if not os.path.exists(drive.path("temp.ffp")):
                problems.append("the complete temp.ffp beside the read-only target went")
            elif file_digest(drive.path("temp.ffp")) != digest(b"a\r\n"):
                problems.append("the temp.ffp beside the read-only target changed")
            return problems
        finally:
            drive.remove()
    return None


def main():
    global WINE
    args = sys.argv[1:]
    if args[:1] == ["--wine"]:
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
        from backends import wine
        WINE = wine
        args = args[1:]
    if len(args) != 1:
        print(__doc__.split("\n\n")[1])
        return 2
    morv = os.path.abspath(args[0])
    passed = failed = 0
    for sig in [signal.SIGINT] if WINE else SIGNALS:
        for what, rel in IN_MAKING.items():
            name = "%s while writing the %s" % (signal.Signals(sig).name, what)
            problems = interrupt(morv, sig, rel)
            if problems is None:
                problems = ["no run was caught writing %s in %d tries" % (rel, ATTEMPTS)]
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1
                print("ok   %s" % name)
    problems = leftover_kept(morv)
    if problems is None:
        problems = ["no run was caught in its second block in %d tries" % ATTEMPTS]
    if problems:
        failed += 1
        print("FAIL a complete temp.ffp left by a failed replace: " + "; ".join(problems))
    else:
        passed += 1
        print("ok   a complete temp.ffp left by a failed replace stays")
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
