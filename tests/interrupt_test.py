#!/usr/bin/env python3
"""SIGINT, SIGTERM and SIGHUP while a run writes its files.

usage: interrupt_test.py PATH_TO_MORV [--images]
       interrupt_test.py --wine PATH_TO_MORV_EXE [--images]   (MORV_WINE_RUN set)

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

With --images, drives C and D are FAT32 images (made by mkfs.fat and
mtools, read back by mtools), the run starts beside them, and the same
must hold inside them; a file in the making is seen as soon as its entry
is, and after the run fsck.fat finds nothing to mend and no journal is
left beside an image.
"""

import hashlib
import os
import re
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
IMAGES = False  # drives that are FAT images
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
ATTEMPTS = 8
TIMEOUT = 60


def digest(data):
    return hashlib.sha256(data).hexdigest()


AS_IT_WAS = digest(TEXT)
EDITED = digest(crlf(TEXT.replace(b"mouse.com\n", b"")))


class Drive:
    """Drives C and D in a scratch directory, with the large target on
    drive C and the jobs; under Wine they are the prefix's drives."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="morv-interrupt-")
        self.start_dir = self.c = os.path.join(self.top, "C")
        self.d = os.path.join(self.top, "D")
        os.makedirs(os.path.join(self.c, "dos"))
        os.makedirs(self.d)
        self.write("C", "big.txt", TEXT)
        self.write("C", "t.txt", b"a\nb\n")
        self.job("job.fmt", JOB)
        self.job("small.fmt", SMALL_JOB)
        self.env = drive_env({"C": self.c, "D": self.d})
        self.undo = WINE.lay_out(self.top) if WINE else None

    def job(self, name, data):
        with open(os.path.join(self.start_dir, name), "wb") as f:
            f.write(data)

    def path(self, letter, rel):
        return os.path.join(self.top, letter, rel)

    def write(self, letter, rel, data, read_only=False):
        with open(self.path(letter, rel), "wb") as f:
            f.write(data)
        if read_only:
            os.chmod(self.path(letter, rel), 0o444)

    def move(self, rel, letter):
        os.rename(self.path("C", rel), self.path(letter, rel))

    def read(self, letter, rel):
        """The file's bytes, or None where there is none."""
        try:
            with open(self.path(letter, rel), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def in_making(self, letter, rel):
        try:
            return os.stat(self.path(letter, rel)).st_size > 0
        except FileNotFoundError:
            return False

    def left(self, letter, rel):
        """What is left at rel after the run, as a problem, or None."""
        if os.path.lexists(self.path(letter, rel)):
            return "%s left behind (%d bytes)" % (rel, os.path.getsize(self.path(letter, rel)))
        return None

    def damage(self):
        return []

    def start(self, morv, job):
        command = [os.environ["MORV_WINE_RUN"], morv, job] if WINE else [morv, job]
        return subprocess.Popen(command, cwd=self.start_dir, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def remove(self):
        if self.undo:
            self.undo()
        shutil.rmtree(self.top)


def mtools(*args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=MTOOLS_ENV)


class ImageDrive(Drive):
    """Drives C and D that are FAT32 images beside the start directory,
    which holds the jobs. A file in the making is seen as soon as its entry
    is: its data follow the entry, in clusters no entry refers to yet."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="morv-interrupt-")
        self.start_dir = os.path.join(self.top, "jobs")
        os.makedirs(self.start_dir)
        self.images = {letter: os.path.join(self.top, letter + ".img") for letter in "CD"}
        for image in self.images.values():
            with open(image, "wb") as f:
                f.truncate(300 << 20)
            subprocess.run(["mkfs.fat", "-F", "32", image], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        mtools("mmd", "-i", self.images["C"], "::DOS")
        self.write("C", "big.txt", TEXT)
        self.write("C", "t.txt", b"a\nb\n")
        self.job("job.fmt", JOB)
        self.job("small.fmt", SMALL_JOB)
        named = {letter: "Z:" + image.replace("/", "\\") if WINE else image
                 for letter, image in self.images.items()}
        self.env = drive_env(named)
        if WINE:
            self.env.update({k: v for k, v in os.environ.items() if k.startswith("MORV_WINE")})
        self.undo = None

    def write(self, letter, rel, data, read_only=False):
        with tempfile.NamedTemporaryFile(dir=self.top, delete=False) as f:
            f.write(data)
        mtools("mcopy", "-o", "-i", self.images[letter], f.name, "::" + rel)
        os.remove(f.name)
        if read_only:
            mtools("mattrib", "-i", self.images[letter], "+r", "::" + rel)

    def move(self, rel, letter):
        self.write(letter, rel, self.read("C", rel))
        mtools("mdel", "-i", self.images["C"], "::" + rel)

    def read(self, letter, rel):
        done = mtools("mtype", "-i", self.images[letter], "::" + rel)
        return done.stdout if done.returncode == 0 else None

    def listed(self, letter, rel):
        """Whether the image's directory lists rel (in any case)."""
        folder, _, name = ("/" + rel).rpartition("/")
        done = mtools("mdir", "-b", "-i", self.images[letter], "::" + folder + "/")
        return re.search(rb"(^|/)" + re.escape(name.encode()) + rb"$", done.stdout,
                         re.IGNORECASE | re.MULTILINE) is not None

    def in_making(self, letter, rel):
        return self.listed(letter, rel)

    def left(self, letter, rel):
        return "%s left behind in the image" % rel if self.listed(letter, rel) else None

    def damage(self):
        problems = []
        for letter, image in sorted(self.images.items()):
            check = subprocess.run(["fsck.fat", "-n", image], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
            if check.returncode != 0:
                problems.append("fsck.fat on %s: %s" % (letter, check.stdout.decode(errors="replace")))
            if os.path.exists(image + ".morv-journal"):
                problems.append("a journal left beside image " + letter)
        return problems


def new_drive():
    return ImageDrive() if IMAGES else Drive()


def ended_by(proc, sig):
    return proc.returncode == (CONTROL_C_EXIT if WINE else -sig)


def signal_when_seen(proc, drive, letter, rel, sig):
    """Sends sig once the file at rel is in the making; False when the run
    ended first."""
    while proc.poll() is None:
        if drive.in_making(letter, rel):
            proc.send_signal(sig)
            return True
    return False


def problems_after(drive, morv, proc, sig):
    problems = []
    proc.communicate(timeout=TIMEOUT)
    if not ended_by(proc, sig):
        problems.append("ended with status %d, not by the signal" % proc.returncode)
    for rel in IN_MAKING.values():
        problems += filter(None, [drive.left("C", rel)])
    state = digest(drive.read("C", "big.txt") or b"")
    if state not in (AS_IT_WAS, EDITED):
        problems.append("the target is neither as it was nor as edited")
    problems += drive.damage()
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
        drive = new_drive()
        try:
            proc = drive.start(morv, "job.fmt")
            if signal_when_seen(proc, drive, "C", rel, sig):
                return problems_after(drive, morv, proc, sig)
            proc.communicate()
        finally:
            drive.remove()
    return None


def leftover_kept(morv):
    """Problems of a run interrupted in its second block, after its first
    left a complete temp.ffp beside a read-only target."""
    for _ in range(ATTEMPTS):
        drive = new_drive()
        drive.move("big.txt", "D")
        drive.write("C", "ro.txt", b"a\nb\n", read_only=True)
        drive.job("two.fmt", b"~c:\\ro.txt~\nb ^\n~d:\\big.txt~\nmouse.com ^\n#end\n")
        try:
            proc = drive.start(morv, "two.fmt")
            if not signal_when_seen(proc, drive, "D", "temp.ffp", signal.SIGINT):
                proc.communicate()
                continue
            proc.communicate(timeout=TIMEOUT)
            problems = []
            if not ended_by(proc, signal.SIGINT):
                problems.append("ended with status %d" % proc.returncode)
            if drive.left("D", "temp.ffp"):
                problems.append("D's temp.ffp left behind")
            kept = drive.read("C", "temp.ffp")
            if kept is None:
                problems.append("the complete temp.ffp beside the read-only target went")
            elif kept != b"a\r\n":
                problems.append("the temp.ffp beside the read-only target changed")
            return problems + drive.damage()
        finally:
            drive.remove()
    return None


def main():
    global WINE, IMAGES
    args = [a for a in sys.argv[1:] if a not in ("--wine", "--images")]
    if "--wine" in sys.argv[1:]:
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
        from backends import wine
        WINE = wine
    IMAGES = "--images" in sys.argv[1:]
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
