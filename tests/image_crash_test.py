#!/usr/bin/env python3
"""Power cuts at every write, sync and journal call of runs on image drives.

Each reference run is first counted (MORV_POWER_CUT=count), then made again
once for every call with the power cut before it, three ways: what was not
synced lost, kept, or kept with its last write torn in half. After each cut
the next run of morv opens the image (and settles its journal), then the
image must be whole (fsck.fat -n finds nothing), every target its old text
or its new one, every backup copy the earlier copy or an exact new one.
Where a cut leaves a journal, a preview first must show the image as that
run leaves it, and write neither the image nor the journal; and on a copy,
another program (mtools) writes a file into the image before morv runs
again: the journal no longer fits the image where that write met its
sectors, and is then refused with nothing written, the other program's
file kept. The cut runs reach the image through a link, and the journal
must lie beside the image itself.

Usage: image_crash_test.py MORV_POWER_CUT_BUILD MORV [12|32 [lose|keep|tear]]
(FAT12 floppy, FAT32 disk; both when not given; and one way of cutting the
power alone, so that each can be a test of its own)"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import drive_env  # noqa: E402

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")

# Targets that span several clusters, and backups of an earlier run.
CONFIG = b"".join(b"DEVICE=C:\\DOS\\DRIVER%03d.SYS\r\n" % n for n in range(60))
AUTOEXEC = b"".join(b"SET VAR%03d=VALUE\r\n" % n for n in range(80)) + b"MOUSE.COM\r\n"
JOB = (b"~c:\\config.sys~\ndevice=c:\\dos\\driver007.sys ^ device=c:\\dos\\new.sys\n"
       b"@@device=c:\\dos\\driver05 ^ rem gone\n"
       b"~c:\\autoexec.bat~\nmouse.com ^\n^ path c:\\dos ^ set var000=value\n#end\n")
SETTLE = b"~c:\\nothere.txt~\nx ^\n#end\n"


def mtools(*args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=MTOOLS_ENV)


def put(image, name, data):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
    mtools("mcopy", "-o", "-i", image, f.name, "::" + name)
    os.remove(f.name)


def get(image, name):
    done = mtools("mtype", "-i", image, "::" + name, check=False)
    return done.stdout if done.returncode == 0 else None


def make_image(path, fat32):
    if fat32:
        with open(path, "wb") as f:
            f.truncate(40 << 20)
        subprocess.run(["mkfs.fat", "-F", "32", "-s", "1", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        subprocess.run(["mkfs.fat", "-C", path, "1440"], check=True,
                       stdout=subprocess.DEVNULL)
    mtools("mmd", "-i", path, "::DOS")
    mtools("mmd", "-i", path, "::DOS/BACKUP")
    put(path, "CONFIG.SYS", CONFIG)
    put(path, "AUTOEXEC.BAT", AUTOEXEC)
    put(path, "DOS/BACKUP/BACKUP0", b"an earlier copy\r\n")
    put(path, "DOS/BACKUP/BACKUP1", b"another earlier copy\r\n")


def run(binary, top, image, job, cut=None, options=()):
    with open(os.path.join(top, "job.fmt"), "wb") as f:
        f.write(job)
    env = drive_env({"C": image})
    if cut:
        env["MORV_POWER_CUT"] = cut
    return subprocess.run([binary] + list(options) + ["job.fmt"], cwd=top, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)


def state(image):
    """When the image was last written, and its journal's bytes."""
    journal = image + ".morv-journal"
    if not os.path.exists(journal):
        return os.stat(image).st_mtime_ns, None
    with open(journal, "rb") as f:
        return os.stat(image).st_mtime_ns, f.read()


def preview_problems(morv, top, image, settle):
    """Problems of a preview of JOB on an image a cut left with a journal:
    it must write nothing and show what it shows once settle has run."""
    before = state(image)
    shown = run(morv, top, image, JOB, options=["--dry-run"])
    problems = [] if state(image) == before else ["the preview wrote the image or its journal"]
    settle()
    settled = run(morv, top, image, JOB, options=["--dry-run"])
    if (shown.stdout, shown.returncode) != (settled.stdout, settled.returncode):
        problems.append("the preview showed %r, not what it shows once the journal is in: %r"
                        % (shown.stdout, settled.stdout))
    return problems


GUEST = b"".join(b"guest line %04d\r\n" % n for n in range(88))[:1492]
STALE = (b"Unable to open file for backup.: the drive's image was written by another "
         b"program after a run of morv was cut off; its journal %s no longer fits it: "
         b"check the file system (fsck.fat or CHKDSK), then remove the journal\n")


def stale_journal_problems(morv, top, image):
    """A copy of a cut image with its journal, written by mtools, then run."""
    copy = os.path.join(top, "stale.img")
    shutil.copy(image, copy)
    shutil.copy(image + ".morv-journal", copy + ".morv-journal")
    put(copy, "GUEST.TXT", GUEST)
    with open(copy, "rb") as f:
        written = f.read()
    done = run(morv, top, copy, JOB)
    problems = []
    with open(copy, "rb") as f:
        after = f.read()
    if done.returncode == 1 and done.stderr.endswith(STALE % (copy + ".morv-journal").encode()):
        if after != written:
            problems.append("the stale journal was refused, but the image changed")
    elif done.returncode != 0:
        problems.append("after another program's write: exit %d, %r"
                        % (done.returncode, done.stderr))
    else:
        check = subprocess.run(["fsck.fat", "-n", copy], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
        if check.returncode != 0:
            problems.append("journal taken after another program's write; fsck.fat: "
                            + check.stdout.decode(errors="replace"))
    if get(copy, "GUEST.TXT") != GUEST:
        problems.append("the other program's GUEST.TXT is %r" % get(copy, "GUEST.TXT"))
    os.remove(copy)
    if os.path.exists(copy + ".morv-journal"):
        os.remove(copy + ".morv-journal")
    return problems


def main():
    power_cut, morv = (os.path.abspath(p) for p in sys.argv[1:3])
    top = tempfile.mkdtemp(prefix="morv-crash-", dir="/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    passed = failed = 0
    try:
        kinds = {"12": [False], "32": [True]}.get(sys.argv[3] if len(sys.argv) > 3 else "",
                                                   [False, True])
        ways = sys.argv[4:5] or ["lose", "keep", "tear"]
        if not set(ways) <= {"lose", "keep", "tear"}:
            sys.exit("no way of cutting the power called %s" % ways[0])
        for fat32 in kinds:
            pristine = os.path.join(top, "pristine.img")
            make_image(pristine, fat32)
            done_image = os.path.join(top, "done.img")
            shutil.copy(pristine, done_image)
            counted = run(power_cut, top, done_image, JOB, "count")
            points = int(counted.stderr.decode().rsplit("power-cut points: ", 1)[1])
            new = {"CONFIG.SYS": get(done_image, "CONFIG.SYS"),
                   "AUTOEXEC.BAT": get(done_image, "AUTOEXEC.BAT")}
            allowed = {
                "CONFIG.SYS": {CONFIG, new["CONFIG.SYS"]},
                "AUTOEXEC.BAT": {AUTOEXEC, new["AUTOEXEC.BAT"]},
                "DOS/BACKUP/BACKUP0": {b"an earlier copy\r\n", CONFIG},
                "DOS/BACKUP/BACKUP1": {b"another earlier copy\r\n", AUTOEXEC},
            }
            assert counted.returncode == 0 and new["CONFIG.SYS"] != CONFIG, counted
            for k in range(1, points + 1):
                for how in ways:
                    image = os.path.join(top, "cut.img")
                    shutil.copy(pristine, image)
                    link = os.path.join(top, "link.img")
                    if not os.path.lexists(link):
                        os.symlink("cut.img", link)
                    cut = run(power_cut, top, link, JOB, "%d:%s" % (k, how))
                    settle = lambda: run(morv, top, image, SETTLE)  # the next run opens it
                    problems = []
                    if os.path.exists(link + ".morv-journal"):
                        problems.append("the journal lies beside the link")
                    if os.path.exists(image + ".morv-journal"):
                        problems += stale_journal_problems(morv, top, image)
                        problems += preview_problems(morv, top, image, settle)
                    else:
                        settle()
                    if cut.returncode != 99:
                        problems.append("no power cut (status %d)" % cut.returncode)
                    check = subprocess.run(["fsck.fat", "-n", image], stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT)
                    if check.returncode != 0:
                        problems.append("fsck.fat: " + check.stdout.decode(errors="replace"))
                    for name, texts in allowed.items():
                        if get(image, name) not in texts:
                            problems.append("%s is neither old nor new" % name)
                    name = "FAT%d cut %d/%d %s" % (32 if fat32 else 12, k, points, how)
                    if problems:
                        failed += 1
                        print("FAIL " + name)
                        for p in problems:
                            print("    " + p)
                    else:
                        passed += 1
            print("FAT%d: %d power-cut points, %s"
                  % (32 if fat32 else 12, points, ", ".join(ways)))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
