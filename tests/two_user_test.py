#!/usr/bin/env python3
"""A drive another user may write to, with real processes: root runs morv
on a drive that belongs to nobody, who plants links, FIFOs, locks and open
files there, as a hostile owner of such a drive would.

usage: two_user_test.py MORV

Each case needs root (to run morv as root and the planter as nobody, by
setpriv) and the user nobody (uid 65534); where either is missing it is
skipped with the reason. The file-size limit cases need neither. Outside
the drive lies a directory of root's with a file in it: no case may change
a byte of it unless a link of root's own leads there.
"""

import os
import pwd
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from support import crlf, drive_env
from tally import Tally

NOBODY = 65534
VICTIM = b"root's own file, outside the drive\r\n"
SECRET = b"secret line\r\n"


def two_users():
    """Why two-user cases cannot run here, or None."""
    if os.geteuid() != 0:
        return "needs root, to run morv as root and plant as nobody"
    try:
        pwd.getpwuid(NOBODY)
    except KeyError:
        return "no user nobody (uid %d)" % NOBODY
    if not shutil.which("setpriv"):
        return "no setpriv to act as nobody"
    return None


class Drive:
    """Drive C, nobody's; outside it, root's directory with VICTIM."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="morv-two-users-")
        os.chmod(self.top, 0o755)
        self.c = os.path.join(self.top, "C")
        os.makedirs(os.path.join(self.c, "dos"))
        self.outside = os.path.join(self.top, "outside")
        os.mkdir(self.outside)
        self.victim = os.path.join(self.outside, "victim")
        self.put_outside(VICTIM)

    def put_outside(self, data):
        with open(self.victim, "wb") as f:
            f.write(data)

    def put(self, rel, data, mode=None):
        path = os.path.join(self.c, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(path, mode)

    def give_to_nobody(self, *rels):
        """The drive's root and dos directory (and rels) become nobody's."""
        for rel in ("", "dos") + rels:
            os.lchown(os.path.join(self.c, rel), NOBODY, NOBODY)

    def read(self, rel):
        with open(os.path.join(self.c, rel), "rb") as f:
            return f.read()

    def outside_problems(self, want=VICTIM):
        with open(self.victim, "rb") as f:
            data = f.read()
        problems = [] if data == want else ["the file outside the drive changed: %r" % data[:60]]
        if os.listdir(self.outside) != ["victim"]:
            problems.append("outside the drive: %s" % sorted(os.listdir(self.outside)))
        return problems

    def morv(self, morv, *args, timeout=30, preexec_fn=None, env=None):
        try:
            return subprocess.run([morv] + list(args), cwd=self.c,
                                  env=env or drive_env({"C": self.c}),
                                  stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=timeout, preexec_fn=preexec_fn)
        except subprocess.TimeoutExpired:
            return None

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


def as_nobody(code, *args, wait=True, cwd=None):
    """Runs Python code as nobody; without wait, the process that runs it,
    its stdin and stdout pipes of text."""
    command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
               sys.executable, "-c", code] + list(args)
    if wait:
        proc = subprocess.run(command, capture_output=True, timeout=30)
        if proc.returncode != 0:
            raise RuntimeError("nobody's part failed: %s" % proc.stderr.decode(errors="replace"))
        return proc
    return subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)


def status_problems(proc, status, *in_stderr):
    if proc is None:
        return ["the run did not end"]
    problems = []
    if proc.returncode != status:
        problems.append("exit status %d, expected %d; stderr %r"
                        % (proc.returncode, status, proc.stderr[-300:]))
    for text in in_stderr:
        if text not in proc.stderr:
            problems.append("stderr %r lacks %r" % (proc.stderr[-300:], text))
    return problems


JOB = b"~c:\\t.txt~\nold ^ new\n#end\n"
LOOP = b"Too many levels of symbolic links"


def record_link(morv, d):
    """A link at the run record planted by nobody: the run makes the record
    a file of its own, and an undo does not read through that link."""
    d.put("t.txt", b"old\r\n")
    d.put("job.fmt", JOB)
    os.makedirs(os.path.join(d.c, "dos", "backup"))
    d.give_to_nobody("dos/backup")
    plant = "import os, sys; os.symlink(sys.argv[1], sys.argv[2])"
    record = os.path.join(d.c, "dos", "backup", "backup.lst")
    as_nobody(plant, d.victim, record)
    problems = status_problems(d.morv(morv, "job.fmt"), 0) + d.outside_problems()
    if os.path.islink(record):
        problems.append("the record is still nobody's link")
    as_nobody("import os, sys; os.unlink(sys.argv[2]); os.symlink(sys.argv[1], sys.argv[2])",
              d.victim, record)
    undo = d.morv(morv, "--undo", "job.fmt")
    return problems + status_problems(undo, 1, LOOP) + d.outside_problems()


BIG = b"".join(b"line %07d of a target large enough to copy for a while\r\n" % i
               for i in range(1200000))

SWAP_IN = r"""
import os, sys
partial, backup, victim = sys.argv[1:4]
print("ready", flush=True)
while not os.path.lexists(partial):
    pass
os.symlink(victim, backup + ".lnk")
os.rename(backup + ".lnk", backup)
print("swapped", flush=True)
"""


def backup_swapped_for_a_link(morv, d):
    """While the copy is written, nobody puts a link to root's file at
    backup0: the copy's rename replaces the link, never the file it names."""
    d.put("big.txt", BIG)
    d.put("job.fmt", b"~c:\\big.txt~\nline 0000007 ^\n#end\n")
    os.makedirs(os.path.join(d.c, "dos", "backup"))
    d.give_to_nobody("dos/backup")
    backup = os.path.join(d.c, "dos", "backup", "backup0")
    planter = as_nobody(SWAP_IN, backup + ".$$$", backup, d.victim, wait=False)
    try:
        planter.stdout.readline()
        proc = d.morv(morv, "job.fmt")
        swapped = planter.stdout.readline() == "swapped\n"
    finally:
        planter.kill()
        planter.wait()
    problems = d.outside_problems()
    if proc is None or proc.returncode not in (0, 1):
        problems.append("the run ended with %s" % (proc and proc.returncode))
    if not swapped:
        problems.append("nobody never saw backup0.$$$ to swap backup0 (timing)")
    return problems


HOLD_OPEN = r"""
import os, sys
fd = os.open("temp.ffp", os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o666)
os.write(fd, b"planted\n")
print("ready", flush=True)
sys.stdin.readline()
os.lseek(fd, 0, 0)
seen = os.read(fd, 4096)
os.lseek(fd, 0, 0)
os.write(fd, b"pwned\r\n")
print(repr(seen), flush=True)
"""


def temp_held_open(morv, d):
    """nobody makes temp.ffp and keeps it open: the run makes its own, so
    nobody reads nothing of the private target, nor writes into it."""
    d.put("private/t.txt", SECRET)
    os.chmod(os.path.join(d.c, "private", "t.txt"), 0o600)
    os.chmod(os.path.join(d.c, "private"), 0o700)
    d.put("job.fmt", b"~c:\\private\\t.txt~\nsecret line ^ changed line\n#end\n")
    d.give_to_nobody()
    holder = as_nobody(HOLD_OPEN, wait=False, cwd=d.c)
    try:
        holder.stdout.readline()
        proc = d.morv(morv, "job.fmt")
        holder.stdin.write("go\n")
        holder.stdin.flush()
        seen = holder.stdout.readline()
    finally:
        holder.kill()
        holder.wait()
    problems = status_problems(proc, 0)
    if "changed" in seen or "secret" in seen:
        problems.append("nobody read the target through her descriptor: %s" % seen.strip())
    if d.read("private/t.txt") != b"changed line\r\n":
        problems.append("the target is %r" % d.read("private/t.txt"))
    return problems


def undo_through_a_link(morv, d):
    """After a run, nobody puts a link to root's file in the target's
    place: the undo does not write through it."""
    d.put("t.txt", b"old\r\n")
    d.put("job.fmt", JOB)
    d.give_to_nobody()
    problems = status_problems(d.morv(morv, "job.fmt"), 0)
    d.put_outside(b"new\r\n")  # what the record says the run left
    as_nobody("import os, sys; os.unlink(sys.argv[2]); os.symlink(sys.argv[1], sys.argv[2])",
              d.victim, os.path.join(d.c, "t.txt"))
    undo = d.morv(morv, "--undo", "job.fmt")
    return problems + status_problems(undo, 2, LOOP) + d.outside_problems(b"new\r\n")


def link_out_of_the_drive(morv, d):
    """nobody's link c:\\sub to root's directory is refused; root's own
    link c:\\mine to it is followed."""
    d.put("job.fmt", b"~c:\\sub\\victim~\n" + VICTIM[:-2] + b" ^ nobody's\n#end\n")
    d.give_to_nobody()
    as_nobody("import os, sys; os.symlink(sys.argv[1], sys.argv[2])",
              d.outside, os.path.join(d.c, "sub"))
    proc = d.morv(morv, "job.fmt")
    problems = status_problems(proc, 1, b"Unable to open file for backup.: " + LOOP)
    problems += d.outside_problems()
    if os.path.exists(os.path.join(d.c, "dos", "backup", "backup0")):
        problems.append("a backup copy of the file outside was made")
    os.symlink(d.outside, os.path.join(d.c, "mine"))
    d.put("job.fmt", b"~c:\\mine\\victim~\n" + VICTIM[:-2] + b" ^ root's, edited\n#end\n")
    problems += status_problems(d.morv(morv, "job.fmt"), 0)
    return problems + d.outside_problems(b"root's, edited\r\n")


FLOCK = r"""
import fcntl, os, sys
fd = os.open("temp.ffp", os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o666)
fcntl.flock(fd, fcntl.LOCK_EX)
print("ready", flush=True)
sys.stdin.readline()
"""


def temp_locked(morv, d):
    """nobody holds a lock on temp.ffp: the run waits a bounded time, says
    so, and reports the file in use."""
    d.put("t.txt", b"old\r\n")
    d.put("job.fmt", JOB)
    d.give_to_nobody()
    holder = as_nobody(FLOCK, wait=False, cwd=d.c)
    try:
        holder.stdout.readline()
        proc = d.morv(morv, "job.fmt", timeout=20)
    finally:
        holder.kill()
        holder.wait()
    problems = status_problems(proc, 2, b"Waiting for another program to let go of temp.ffp...\n",
                               b"Unable to open temp file.: the file is in use by another program\n")
    if d.read("t.txt") != b"old\r\n":
        problems.append("the target changed")
    return problems


def journal_is_a_fifo(morv, d):
    """A FIFO nobody made at an image's journal: run, preview and undo end
    at once, refusing it."""
    image = os.path.join(d.top, "img", "hdd.img")
    os.makedirs(os.path.dirname(image))
    if subprocess.run(["mkfs.fat", "-C", image, "2048"], capture_output=True).returncode:
        raise RuntimeError("mkfs.fat failed")
    d.put("t.txt", b"old\r\n")
    subprocess.run(["mcopy", "-i", image, os.path.join(d.c, "t.txt"), "::T.TXT"], check=True)
    os.chown(os.path.dirname(image), NOBODY, NOBODY)
    as_nobody("import os, sys; os.mkfifo(sys.argv[1])", image + ".morv-journal")
    problems = []
    env = drive_env({"C": image})
    with open(os.path.join(d.top, "job.fmt"), "wb") as f:
        f.write(JOB)
    for args in (["job.fmt"], ["-n", "job.fmt"], ["--undo", "job.fmt"]):
        try:
            proc = subprocess.run([morv] + args, cwd=d.top, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=10)
        except subprocess.TimeoutExpired:
            problems.append("%s waits for the FIFO" % " ".join(args))
            continue
        problems += ["%s: %s" % (" ".join(args), p)
                     for p in status_problems(proc, 1, b"not a regular file")]
    return problems


def limited(size):
    """A file-size limit as `ulimit -f` sets it: SIGXFSZ at its default."""
    def set_limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return set_limit


def size_limit_on_the_backup(morv, d):
    """The copy passes the limit: "File too large", no partial copy."""
    target = b"".join(b"line %05d\r\n" % i for i in range(2000))
    d.put("t.txt", target)
    d.put("job.fmt", b"~c:\\t.txt~\nline 00007 ^\n#end\n")
    proc = d.morv(morv, "job.fmt", preexec_fn=limited(8192))
    problems = status_problems(proc, 1, b"Unable to write file for backup.: File too large\n")
    left = os.listdir(os.path.join(d.c, "dos", "backup")) \
        if os.path.isdir(os.path.join(d.c, "dos", "backup")) else []
    if left:
        problems.append("left in the backup directory: %s" % sorted(left))
    if d.read("t.txt") != target:
        problems.append("the target changed")
    return problems


def size_limit_on_the_rewrite(morv, d):
    """temp.ffp passes the limit: "File too large", no temp.ffp left, the
    run goes on."""
    target = b"".join(b"line %05d\r\n" % i for i in range(680))  # 8160 bytes
    d.put("t.txt", target)
    d.put("job.fmt", b"~c:\\t.txt~\nno such line ^ " + b"x" * 200 + b" ^ @\n#end\n")
    proc = d.morv(morv, "job.fmt", preexec_fn=limited(8192))
    problems = status_problems(proc, 2, b"Unable to write temp file.: File too large\n")
    if os.path.exists(os.path.join(d.c, "temp.ffp")):
        problems.append("temp.ffp left behind")
    if d.read("t.txt") != target:
        problems.append("the target changed")
    return problems


TWO_USER_CASES = [
    ("finding 1: a link at the run record", record_link),
    ("finding 2: a link swapped in at backup0 while its copy is written",
     backup_swapped_for_a_link),
    ("finding 3: temp.ffp made and held open by another user", temp_held_open),
    ("finding 4: an undo through a link put in a target's place", undo_through_a_link),
    ("finding 5: another user's link out of the drive", link_out_of_the_drive),
    ("finding 7: another user's lock on temp.ffp", temp_locked),
]
IMAGE_CASES = [("finding 7: a FIFO at an image's journal", journal_is_a_fifo)]
ANY_USER_CASES = [
    ("finding 8: a file-size limit on the backup copy", size_limit_on_the_backup),
    ("finding 8: a file-size limit on temp.ffp", size_limit_on_the_rewrite),
]


def main():
    morv = os.path.abspath(sys.argv[1])
    tally = Tally(show_ok=True, show_skipped=True)
    why_not = two_users()
    no_images = next((tool for tool in ("mkfs.fat", "mcopy") if not shutil.which(tool)), None)
    for name, case in TWO_USER_CASES + IMAGE_CASES + ANY_USER_CASES:
        if why_not and (name, case) not in ANY_USER_CASES:
            tally.skip(name, why_not)
            continue
        if no_images and (name, case) in IMAGE_CASES:
            tally.skip(name, "no %s to make an image" % no_images)
            continue
        d = Drive()
        try:
            tally.record(name, case(morv, d))
        finally:
            d.remove()
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
