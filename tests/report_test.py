#!/usr/bin/env python3
"""The report of --report=FILE (docs/format.md, "The run report"), read
back as JSON after real runs on scratch drives: what each block and edit
line did, and the report of a run that found the lock held.

usage: report_test.py MORV [--images]

With --images, also a run on a floppy image too full for its second new
text (mkfs.fat and mtools needed): the report says that target was not
replaced and did not change, though the plan said it would; and a run on
an image another program holds, which --lock-wait bounds too.
"""

import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from tally import Tally


def run(morv, top, fmt, args, drives=None):
    """(status, report) of morv ARGS --report=... job.fmt on drive C."""
    with open(os.path.join(top, "job.fmt"), "wb") as f:
        f.write(fmt)
    report = os.path.join(top, "report.json")
    if os.path.exists(report):
        os.remove(report)
    env = dict(os.environ)
    for name in list(env):
        if name.startswith("MORV_DRIVE_"):
            del env[name]
    env.update(drives or {"MORV_DRIVE_C": os.path.join(top, "c")})
    done = subprocess.run([morv] + args + ["--report=" + report, os.path.join(top, "job.fmt")],
                          cwd=top, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    with open(report, "rb") as f:
        return done.returncode, json.loads(f.read().decode("utf-8"))


def drive(top, files):
    c = os.path.join(top, "c")
    shutil.rmtree(c, ignore_errors=True)
    os.makedirs(os.path.join(c, "dos"))
    for name, data in files.items():
        with open(os.path.join(c, name), "wb") as f:
            f.write(data)
    return c


def results(report):
    return [[line["result"] for line in block["edit_lines"]] for block in report["blocks"]]


MIXED = (b"~c:\\t.txt~\n"
         b"mouse.com ^\n"          # deletes
         b"gone.com ^\n"           # in place: no such line
         b"@@FILES= ^ FILES=40\n"  # changes
         b"echo off ^ echo off\n"  # in place: the line is there as it would write it
         b"nothing ^ here\n"       # matches nothing
         b"^ new ^ no anchor\n"    # matches nothing
         b"~c:\\T.TXT~\n"          # the same file again
         b"@@FILES= ^ FILES=20\n"
         b"~c:\\locked.txt~\n"
         b"a ^ b\n"
         b"#end\n")


def mixed_run(morv, top):
    c = drive(top, {"t.txt": b"echo off\r\nmouse.com\r\nFILES=20\r\n", "locked.txt": b"a\r\n"})
    os.chmod(os.path.join(c, "locked.txt"), 0o444)
    status, report = run(morv, top, MIXED, [])
    problems = []
    want = [["changed", "in_place", "changed", "in_place", "unmatched", "unmatched"],
            ["changed"], ["failed"]]
    if status != 2 or report["exit_status"] != status:
        problems.append("status %d, report %d" % (status, report["exit_status"]))
    if results(report) != want:
        problems.append("results %s" % results(report))
    first, second, locked = report["blocks"]
    host_t = os.path.join(c, "t.txt")
    if (first["header"], first["drive_path"], first["host_path"], first["backup"],
            first["backup_host_path"], first["replaced"], first["changed"]) != (
            "c:\\t.txt", "C:\\t.txt", host_t, "c:\\dos\\backup\\backup0",
            os.path.join(c, "dos", "backup", "backup0"), True, True):
        problems.append("first block %s" % first)
    # The file as the run left it is no longer the second block's copy.
    if second["host_path"] != host_t or not second["changed"]:
        problems.append("second block %s" % second)
    if [f["first_block"] for f in report["files"]] != [0, 2] or report["files"][0]["changed"] is not True:
        problems.append("files %s" % report["files"])
    if locked["replaced"] or locked["changed"] or locked["outcome"] != "failed":
        problems.append("locked block %s" % locked)
    if locked["edit_lines"][0]["messages"] != ["Rename Error!: Permission denied",
                                               "Unable to rename 'temp.ffp' to c:\\locked.txt"]:
        problems.append("locked messages %s" % locked["edit_lines"][0]["messages"])
    if report["messages"] != locked["edit_lines"][0]["messages"]:
        problems.append("messages %s" % report["messages"])
    if (report["version"], report["command"], report["planned"], report["ran"]) != (1, "run", True, True):
        problems.append("head %s" % dict((k, report[k]) for k in ("version", "command", "planned", "ran")))
    return problems


def preview_of_bytes(morv, top):
    """A preview: nothing ran; bytes that are no UTF-8 come back by
    surrogateescape; the diff is no message."""
    drive(top, {"t.txt": b"caf\x82\r\n"})
    status, report = run(morv, top, b"~c:\\t.txt~\ncaf\x82 ^ caf\xc3\xa9\n#end\n", ["--dry-run"])
    problems = []
    line = report["blocks"][0]["edit_lines"][0]
    if status != 0 or (report["command"], report["ran"], report["would_change"]) != ("preview", False, True):
        problems.append("status %d, report %s" % (status, report))
    if line["search"].encode("utf-8", "surrogateescape") != b"caf\x82" or line["text"] != "caf\u00e9":
        problems.append("edit line %r" % line)
    if report["messages"] != [] or line["result"] != "changed":
        problems.append("messages %s, result %s" % (report["messages"], line["result"]))
    return problems


def lock_held(morv, top):
    """Another run holds the lock: status 3, its message, nothing done."""
    c = drive(top, {"t.txt": b"echo on\r\n"})
    os.mkdir(os.path.join(c, "dos", "backup"))
    fd = os.open(os.path.join(c, "dos", "backup"), os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        status, report = run(morv, top, b"~c:\\t.txt~\necho on ^ echo off\n#end\n",
                             ["--if-needed", "--lock-wait=0"])
    finally:
        os.close(fd)
    problems = []
    if status != 3 or not report["lock_timed_out"] or report["ran"] or report["exit_status"] != 3:
        problems.append("status %d, report %s" % (status, report))
    if report["messages"] != ["morv: another run of morv (or a program that holds its disk image) "
                              "still holds c:\\dos\\backup after 0 seconds (--lock-wait); nothing was done"]:
        problems.append("messages %s" % report["messages"])
    if os.listdir(os.path.join(c, "dos", "backup")):
        problems.append("the run made a backup copy")
    return problems


def full_image(morv, top):
    """A floppy image with no room for the second new text: the plan says
    both files would change; the run fails on the second, and its report
    says that one was not replaced and did not change."""
    image = os.path.join(top, "full.img")
    mtools = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLSRC=os.devnull)
    mkfs = shutil.which("mkfs.fat") or shutil.which("mkfs.fat", path="/usr/sbin:/sbin")
    subprocess.run([mkfs, "-C", image, "1440"], check=True, stdout=subprocess.DEVNULL)
    small = os.path.join(top, "small.txt")
    with open(small, "wb") as f:
        f.write(b"FILES=20\r\n")
    subprocess.run(["mmd", "-i", image, "::/DOS"], env=mtools, check=True)
    for name in ("A.TXT", "B.TXT"):
        subprocess.run(["mcopy", "-i", image, small, "::/" + name], env=mtools, check=True)
    listing = subprocess.run(["mdir", "-i", image, "::"], env=mtools, stdout=subprocess.PIPE,
                             check=True).stdout.decode()
    # "1 456 128 bytes free": digits in groups
    free = int("".join(c for c in listing.split(" bytes free")[0].split("\n")[-1] if c.isdigit()))
    filler = os.path.join(top, "filler")
    with open(filler, "wb") as f:
        # Three clusters of 512 bytes left: the backup directory, the first
        # block's copy and new text, whose old one is then freed for the
        # second block's copy; the second new text finds no room.
        f.write(b"x" * (free - 3 * 512))
    subprocess.run(["mcopy", "-i", image, filler, "::/FILLER"], env=mtools, check=True)
    fmt = (b"~c:\\a.txt~\n@@FILES= ^ FILES=40\n"
           b"~c:\\b.txt~\n@@FILES= ^ FILES=40\n#end\n")
    status, report = run(morv, top, fmt, ["--if-needed"], {"MORV_DRIVE_C": image})
    problems = []
    if status != 2 or not report["would_change"] or not report["ran"]:
        problems.append("status %d, report %s" % (status, report))
    if ([f["changed"] for f in report["files"]] != [True, False] or
            [b["replaced"] for b in report["blocks"]] != [True, False]):
        problems.append("files %s, blocks %s" % (report["files"], report["blocks"]))
    block = report["blocks"][-1]
    if block["image"] != image or block["path_in_image"] != "\\B.TXT" or block["outcome"] != "failed":
        problems.append("last block %s" % block)
    if results(report) != [["changed"], ["failed"]] or not block["messages"]:
        problems.append("results %s" % results(report))
    return problems


def image_held(morv, top):
    """An image another program holds (as an emulator does): --lock-wait
    bounds the wait for it too."""
    image = os.path.join(top, "held.img")
    mkfs = shutil.which("mkfs.fat") or shutil.which("mkfs.fat", path="/usr/sbin:/sbin")
    subprocess.run([mkfs, "-C", image, "1440"], check=True, stdout=subprocess.DEVNULL)
    fd = os.open(image, os.O_RDWR)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX)
        start = time.monotonic()
        status, report = run(morv, top, b"~c:\\t.txt~\nx ^\n#end\n", ["--lock-wait=1"],
                             {"MORV_DRIVE_C": image})
        took = time.monotonic() - start
    finally:
        os.close(fd)
    if status != 3 or not report["lock_timed_out"] or not 0.9 < took < 30:
        return ["status %d after %.1f s, report %s" % (status, took, report)]
    return []


def main():
    morv = os.path.abspath(sys.argv[1])
    cases = [("a run's blocks and edit lines", mixed_run),
             ("a preview, and bytes that are no UTF-8", preview_of_bytes),
             ("the lock held, --lock-wait=0", lock_held)]
    if "--images" in sys.argv[2:]:
        cases += [("an image too full for the new texts", full_image),
                  ("an image another program holds, --lock-wait=1", image_held)]
    tally = Tally(show_ok=True)
    for name, case in cases:
        top = tempfile.mkdtemp(prefix="morv-report-")
        try:
            tally.record(name, case(morv, top))
        finally:
            shutil.rmtree(top, ignore_errors=True)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
