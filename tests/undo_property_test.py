#!/usr/bin/env python3
"""Generated jobs, each run in the ways programs and users combine runs:

(a) with drive C a directory and with drive C an image of one kind in turn
    (a FAT12 floppy, a FAT16 volume, a fixed VHD, FAT32 as the first
    partition of an MBR disk, FAT16 as the logical partition #5 of an MBR
    disk with drive D as #6, as partition #2 of a GPT disk with drive D as
    #1, and on MBR and GPT disks of 4096-byte sectors; where the build
    opens virtual machine disks, three of those disks as qcow2 and VDI
    images too), the job gives the same messages, exit statuses and files
    (read back with mtools), and fsck.fat -n finds nothing to mend in the
    image after each run;
(b) the preview (--dry-run) ends with the run's status, changes nothing,
    and its report names as changing the files the run changes;
(c) the run's report (--report) tells which files changed, as read back,
    and the run's exit status;
(d) --if-needed is the plain run when the preview finds a change and the
    run ends well, and otherwise ends with the run's status and touches
    nothing (every byte and modification time as before); run again where
    its preview then finds nothing to change, it touches nothing;
(e) the undo's preview (--dry-run --undo) ends as the undo does, changes
    nothing and counts the files the undo puts back; the run then --undo
    leaves every byte of every drive as it was but for c:\\dos\\backup (and a
    read-only target's temp.ffp), also where the job names a link and the
    file it names, or a file through a linked directory, and where the
    program starts below the root (drive C a directory).

The jobs mix what the record and the undo must hold apart: headers without
a colon (whose drive is their first letter), names relative to a drive's
current directory, two spellings of one file, targets that are backup
copies of earlier blocks or the record itself, missing targets and
unmapped drives that end a run half way, texts of many clusters, control
characters, and format files that are wrong (too many blocks, no end).

A failing job is shown with its number; --only N runs it alone and shows
every fault of it. --plain keeps to the run and its undo and the drive
kinds, for a morv without the options for programs.

usage: undo_property_test.py MORV [--jobs N] [--seed S] [--only N] [--plain]
(MORV_PROPERTY_JOBS sets the number of jobs too.)"""

import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_cases_test import gpt_4k, gpt_two, logical_disk, sectors_4k  # noqa: E402
from image_test import fsck, mbr, mkfs  # noqa: E402
from support import drive_env  # noqa: E402

RECORD = "dos/backup/backup.lst"
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")

LINES = [b"echo on", b"files=20", b"rem keep", b"path c:\\dos", b"zz", b"LAST",
         b"@echo off", b"mouse.com",
         # Control characters, and a byte that is no UTF-8 (for the report).
         b"echo \x07", b"rem \x1b[2J", b"rem caf\x82"]
# In the files only: blanks and tabs, and a line longer than a sector.
FILE_LINES = LINES + [b"  rem keep ", b"files=20\t", b"set x=" + b"x" * 600]
# Read-only on both kinds of drive.
READ_ONLY = "ro.txt"


def text(rng):
    ending = rng.choice([b"\n", b"\r\n"])
    # Now and then text of many clusters.
    count = rng.randint(100, 400) if rng.random() < 0.1 else rng.randint(0, 5)
    body = b"".join(rng.choice(FILE_LINES) + ending for _ in range(count))
    # Now and then a UTF-8 mark, or a Ctrl-Z that ends the text before the
    # file does.
    if rng.random() < 0.1:
        body = b"\xef\xbb\xbf" + body
    if rng.random() < 0.1:
        body += b"\x1aafter the end\n"
    return body


# Drive C (its dos directory too) and drive D before every run: names DOS
# can hold, in small letters as the image reads them back.
def initial_tree(rng):
    c = {"autoexec.bat": text(rng), "config.sys": text(rng), "pin0.txt": text(rng),
         "a.txt": text(rng), READ_ONLY: text(rng), "work/data.txt": text(rng), "work/x.txt": text(rng),
         "dos/backup/backup0": b"old copy 0\n", "dos/backup/backup1": b"old copy 1\n",
         "dos/backup/backup2": b"old copy 2\n", "dos/backup/backup.lst": b"no record\r\n"}
    d = {"data.txt": text(rng), "u.txt": text(rng), "config.sys": text(rng)}
    return {"C": c, "D": d}


HEADERS = [
    # Absolute, and a second spelling of one of them.
    b"c:\\autoexec.bat", b"c:\\config.sys", b"c:\\pin0.txt", b"C:\\PIN0.TXT",
    b"c:\\work\\x.txt", b"c:\\a.txt", b"c:\\ro.txt", b"d:\\u.txt", b"d:\\data.txt",
    # No colon: the drive is the first letter, the name relative to its
    # current directory.
    b"data.txt", b"config.sys", b"dos\\backup\\backup1",
    # Relative to the named drive's current directory.
    b"c:work\\x.txt", b"c:pin0.txt", b"d:u.txt", b"c:work\\..\\autoexec.bat",
    b"d:config.sys", b"c:..\\config.sys",
    # The backup copies and the record.
    b"c:\\dos\\backup\\backup0", b"c:\\dos\\backup\\backup1",
    b"c:\\dos\\backup\\backup2", b"c:\\dos\\backup\\backup.lst",
]
# Rarely: ends the run at its block.
FATAL_HEADERS = [b"c:\\none.txt", b"q:\\none.txt"]
# On a drive C with links (a directory): c:\link.txt names c:\a.txt, and
# c:\wlink is c:\work.
LINK_HEADERS = [b"c:\\link.txt", b"c:\\a.txt", b"c:\\wlink\\x.txt", b"c:\\wlink\\data.txt",
                b"c:\\work\\data.txt", b"c:wlink\\..\\link.txt"]


def edit_line(rng):
    a, b = rng.choice(LINES), rng.choice(LINES)
    return rng.choice([
        a + b" ^ " + b,                 # replace
        a + b" ^",                      # delete
        b"^ " + b + b" ^ " + a,         # insert after
        a + b" ^ new ^ " + b,           # replace, else insert after
        b"zz ^ new ^ LAST",
        b"@@" + a[:3] + b" ^ " + b,     # partial replace
        a + b" ^ " + b + b" ^ @",       # replace, else append
    ])


def job(rng, links=False):
    headers = HEADERS + LINK_HEADERS * 2 if links else HEADERS
    lines = [b"# a comment"] if rng.random() < 0.1 else []
    # Rarely more blocks than a job may have.
    for _ in range(11 if rng.random() < 0.02 else rng.randint(1, 5)):
        header = rng.choice(FATAL_HEADERS) if rng.random() < 0.03 else rng.choice(headers)
        lines.append(b"~" + header + b"~")
        lines += [edit_line(rng) for _ in range(rng.randint(1, 3))]
        if rng.random() < 0.02:
            lines.append(b"")  # a blank line is an edit line
    # Rarely no end line.
    return b"\n".join(lines + ([] if rng.random() < 0.02 else [b"#end"])) + b"\n"


def write_tree(root, files, links=False):
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if READ_ONLY in files:
        os.chmod(os.path.join(root, READ_ONLY), 0o444)
    if links:
        os.symlink("a.txt", os.path.join(root, "link.txt"))
        os.symlink("work", os.path.join(root, "wlink"))


def read_tree(root):
    """{path in small letters: bytes} of every file below root; a link (to
    a file or a directory) is ("link", what it names), and is not entered."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root).lower()
            if os.path.islink(full):
                found[rel] = ("link", os.readlink(full))
            elif name in filenames:
                with open(full, "rb") as f:
                    found[rel] = f.read()
    return found


def stamps(root):
    """Each path below root (root too) with its modification time and mode."""
    st = os.lstat(root)
    found = {".": (st.st_mode, st.st_mtime_ns, st.st_size)}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            st = os.lstat(full)
            found[os.path.relpath(full, root)] = (st.st_mode, st.st_mtime_ns, st.st_size)
    return found


def in_backup(rel):
    """Whether rel is the run's own: below c:\dos\backup, or a temp.ffp
    (a read-only target's edited text stays there)."""
    return rel.startswith("dos/backup/") or os.path.basename(rel) == "temp.ffp"


def outside_backup(tree):
    return {rel: data for rel, data in tree.items() if not in_backup(rel)}


def changed(before, after, own=in_backup):
    """The files ("C/rel") but the run's own whose bytes differ."""
    return {letter + "/" + rel
            for letter in "CD"
            for rel in set(before[letter]) | set(after[letter])
            if not own(rel) and before[letter].get(rel) != after[letter].get(rel)
            and not isinstance(before[letter].get(rel, b""), tuple)}


def mtools(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   env=MTOOLS_ENV)


def qemu_img(*args):
    subprocess.run(("qemu-img",) + args, check=True, stdout=subprocess.DEVNULL)


def fill_image(image_at, files):
    """files written into the FAT volume at image_at (path@@offset)."""
    made = set()
    for rel, data in sorted(files.items()):
        parts = rel.split("/")
        for i in range(1, len(parts)):
            d = "/".join(parts[:i])
            if d not in made:
                # A partitioned disk's volume may hold DOS already.
                subprocess.run(["mmd", "-D", "s", "-i", image_at, "::/" + d], env=MTOOLS_ENV,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                made.add(d)
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            mtools("mcopy", "-o", "-i", image_at, f.name, "::/" + rel)
        if rel == READ_ONLY:
            mtools("mattrib", "-i", image_at, "+r", "::/" + rel)


# Kinds of image drive: each makes an empty disk at a path and gives, for
# each drive it holds (C, and D on some partitioned disks), the suffix of
# its MORV_DRIVE_X (a partition) and the offset of its FAT volume.
def floppy(path):
    mkfs(path, "-C", kib=1440)
    return {"C": ("", 0)}


def fat16_volume(path):
    mkfs(path, "-C", "-F", "16", kib=16 << 10)
    return {"C": ("", 0)}


def fat32_first_partition(path):
    mbr(path, [(0x0C, 1, 39)], 40)
    mkfs(path, "-F", "32", "-s", "1", offset=2048, kib=39 << 10)
    return {"C": ("", 1 << 20)}


def logical_5(path):
    offsets = logical_disk(path)
    return {"C": ("#5", offsets[5]), "D": ("#6", offsets[6])}


def gpt_2(path):
    offsets = gpt_two(path)
    return {"C": ("#2", offsets[2]), "D": ("#1", offsets[1])}


def fixed_vhd(path):
    """A FAT16 volume with a fixed VHD's footer after it."""
    mkfs(path, "-C", "-F", "16", kib=16 << 10)
    footer = bytearray(512)
    footer[0:8] = b"conectix"
    footer[60:64] = struct.pack(">I", 2)
    with open(path, "ab") as f:
        f.write(footer)
    return {"C": ("", 0)}


def mbr_4k(path):
    return {"C": ("", sectors_4k(path)[1])}


def gpt_4k_1(path):
    return {"C": ("#1", gpt_4k(path)[1])}


IMAGE_KINDS = [("FAT12 floppy", floppy), ("FAT16 volume", fat16_volume),
               ("FAT32 in an MBR", fat32_first_partition),
               ("MBR logical #5, drive D #6", logical_5), ("GPT #2, drive D #1", gpt_2),
               ("fixed VHD", fixed_vhd), ("MBR of 4096-byte sectors", mbr_4k),
               ("GPT #1 of 4096-byte sectors", gpt_4k_1)]
# Virtual machine disks, where the build opens them (MORV_VM_DISKS=1): the
# disk of a raw kind, converted by qemu-img, and read back through it.
VM_DISK_KINDS = {"qcow2: FAT32 in an MBR": ("qcow2", fat32_first_partition),
                 "qcow2: MBR logical #5, drive D #6": ("qcow2", logical_5),
                 "VDI: GPT #2, drive D #1": ("vdi", gpt_2)}
if os.environ.get("MORV_VM_DISKS") == "1":
    IMAGE_KINDS += [(name, make) for name, (_, make) in VM_DISK_KINDS.items()]


class Image:
    """A template disk of one kind holding the tree of drive C, and of
    drive D where the disk has a partition for it."""

    def __init__(self, path, kind, tree):
        self.path = path
        self.disk_format = VM_DISK_KINDS.get(kind, (None,))[0]
        self.volumes = dict(IMAGE_KINDS)[kind](path)
        for letter, (_, offset) in self.volumes.items():
            fill_image("%s@@%d" % (path, offset), tree[letter])
        # Its zeros as holes, in the template and in each copy of it.
        subprocess.run(["fallocate", "--dig-holes", path], check=True)


def data_of(path):
    """The bytes of a sparse file, as (offset, bytes) of each stretch that
    is not a hole: any write makes a hole data."""
    found = []
    with open(path, "rb") as f:
        end, at = os.fstat(f.fileno()).st_size, 0
        while at < end:
            try:
                at = os.lseek(f.fileno(), at, os.SEEK_DATA)
            except OSError:  # no data after at
                break
            hole = os.lseek(f.fileno(), at, os.SEEK_HOLE)
            f.seek(at)
            found.append((at, f.read(hole - at)))
            at = hole
    return found


class Drives:
    """Drive C a directory (with links or not) or an image, drive D a
    directory or a partition of C's disk; the format file beside them.
    The program starts in drive C's root (or the directory start below
    it), or beside the image."""

    def __init__(self, scratch, tree, image=None, links=False, start=""):
        self.scratch = scratch
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        self.image = None
        self.disk_format = image.disk_format if image else None
        self.roots = {}    # letter -> its directory
        self.volumes = {}  # letter -> (its MORV_DRIVE_X, the offset of its volume)
        if image and self.disk_format:
            self.image = os.path.join(scratch, "c." + self.disk_format)
            qemu_img("convert", "-f", "raw", "-O", self.disk_format, image.path, self.image)
        elif image:
            self.image = os.path.join(scratch, "c.img")
            subprocess.run(["cp", "--sparse=always", image.path, self.image], check=True)
        if image:
            for letter, (suffix, offset) in image.volumes.items():
                self.volumes[letter] = (self.image + suffix, offset)
            self.start = scratch
        for letter in "CD":
            if letter not in self.volumes:
                self.roots[letter] = os.path.join(scratch, letter)
                write_tree(self.roots[letter], tree[letter], links and letter == "C")
        if not image:
            self.start = os.path.join(self.roots["C"], start)
        self.report = os.path.join(scratch, "report.json")

    def run(self, morv, fmt, *args, report=True):
        """(stdout, stderr, status) and the report, of morv ARGS job.fmt
        (--report=FILE first, with report)."""
        # The format file beside the drives (the same for every kind of
        # drive, its name is in some messages): its writing changes none.
        job_fmt = os.path.join(os.path.dirname(self.scratch), "job.fmt")
        with open(job_fmt, "wb") as f:
            f.write(fmt)
        drives = dict(self.roots)
        drives.update((letter, image) for letter, (image, _) in self.volumes.items())
        first = ["--report=" + self.report] if report else []
        try:
            proc = subprocess.run([morv] + first + list(args) + [job_fmt],
                                  cwd=self.start, env=drive_env(drives), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=30)
            ran = (proc.stdout, proc.stderr, proc.returncode)
        except subprocess.TimeoutExpired:  # a wait that never ends: a fault of its own
            ran = (b"", b"(still running after 30 seconds)", None)
        os.remove(job_fmt)
        report = None
        if os.path.exists(self.report):
            with open(self.report, "rb") as f:
                report = json.load(f)
            os.remove(self.report)
        return ran, report

    def volume_bytes(self):
        """The image's bytes as a raw disk: itself, or what qemu-img reads
        of a virtual machine disk."""
        if not self.disk_format:
            return self.image
        raw = os.path.join(self.scratch, "read.img")
        qemu_img("convert", "-f", self.disk_format, "-O", "raw", self.image, raw)
        return raw

    def tree(self):
        found = {letter: read_tree(root) for letter, root in self.roots.items()}
        raw = self.volume_bytes() if self.volumes else None
        for letter, (_, offset) in self.volumes.items():
            root = os.path.join(self.scratch, "read")
            shutil.rmtree(root, ignore_errors=True)
            os.makedirs(root)
            mtools("mcopy", "-s", "-n", "-m", "-i", "%s@@%d" % (raw, offset), "::*", root)
            found[letter] = read_tree(root)
        return found

    def state(self):
        """Every byte and modification time of the drives."""
        found = [(read_tree(root), stamps(root)) for _, root in sorted(self.roots.items())]
        if self.image:
            found.append((data_of(self.image), os.stat(self.image).st_mtime_ns))
        return found

    def fsck(self):
        raw = self.volume_bytes() if self.volumes else None
        return "".join(fsck(raw, offset) or "" for _, offset in self.volumes.values())

    def key(self, host_path):
        """"C/rel" of a host path a report names."""
        for letter, (image, _) in self.volumes.items():
            if host_path.startswith(image + ":\\"):
                return letter + "/" + host_path[len(image) + 2:].replace("\\", "/").lower()
        for letter, root in self.roots.items():
            root = os.path.realpath(root)
            if host_path.startswith(root + os.sep):
                return letter + "/" + os.path.relpath(host_path, root).lower()
        return host_path

    def previewed(self, out):
        """The files ("C/rel") a preview's diffs show, and the count of
        files its summary says would change (None without a summary)."""
        shown = {self.key(line.split(b"\t", 1)[1].decode("utf-8", "surrogateescape"))
                 for line in out.split(b"\n") if line.startswith(b"--- ") and b"\t" in line}
        count = None
        for line in out.split(b"\n"):
            if line.startswith(b"morv: ") and b" would change" in line:
                count = int(line.split()[1])
        return shown, count

    def changes(self, report):
        """The files a report says changed, and the files it names."""
        if report is None:
            return None
        return [(self.key(f["host_path"]), f["changed"]) for f in report["files"]]


def differences(state, now):
    """Where two states of the drives differ."""
    found = []
    for was, then in zip(state, now):
        for a, b in zip(was, then):
            if isinstance(a, dict):
                found += [(k, a.get(k), b.get(k)) for k in sorted(set(a) | set(b))
                          if a.get(k) != b.get(k)]
            elif a != b:
                found.append("the image")
    return found


def without_host_paths(out):
    """stdout with the host paths of a preview's diff headers left out."""
    return b"\n".join(line.split(b"\t")[0] if line[:4] in (b"--- ", b"+++ ") else line
                      for line in out.split(b"\n"))


def check_kind(morv, fmt, tree, scratch, image=None, links=False, plain=False, start=""):
    """What one job does on one kind of drive C: (faults, what was seen).
    plain: the run and its undo only."""
    faults = []
    drives = Drives(scratch, tree, image, links, start)
    before = drives.tree()
    state = drives.state()

    def image_clean(when):
        problem = drives.fsck()
        if problem:
            faults.append("fsck.fat after the %s: %s" % (when, problem))

    if plain:
        ran, run_report = drives.run(morv, fmt, report=False)
        after_run = drives.tree()
        image_clean("run")
        preview = if_needed = planned = reported = None
    else:
        # (b) The preview.
        preview, preview_report = drives.run(morv, fmt, "--dry-run")
        preview = (without_host_paths(preview[0]),) + preview[1:]
        if drives.state() != state:
            faults.append("the preview changed the drives: %s" % differences(state, drives.state()))
        # (c) The run and its report.
        ran, run_report = drives.run(morv, fmt)
        after_run = drives.tree()
        image_clean("run")
        really = changed(before, after_run)
        planned = drives.changes(preview_report)
        reported = drives.changes(run_report)
        if preview[2] != ran[2]:
            faults.append("the preview ends with %s, the run with %s" % (preview[2], ran[2]))
        if run_report is None:
            faults.append("the run wrote no report")
        else:
            if run_report["exit_status"] != ran[2]:
                faults.append("the report says exit status %s, the run ended with %s"
                              % (run_report["exit_status"], ran[2]))
            said = {k for k, c in reported if c and not in_backup(k[2:])}
            if said != really:
                faults.append("the report says %s changed, %s did" % (sorted(said), sorted(really)))
        # The record is written anew at the end of every run, which its
        # preview does not foresee.
        if planned is not None:
            planned = [(k, c) for k, c in planned if k != "C/" + RECORD]
        if reported is not None:
            reported = [(k, c) for k, c in reported if k != "C/" + RECORD]
        if planned != reported:
            faults.append("the preview's report says %s, the run's %s" % (planned, reported))
    # (e) The undo, and first its preview.
    state = drives.state()
    undo_preview, _ = drives.run(morv, fmt, "--dry-run", "--undo", report=False)
    if drives.state() != state:
        faults.append("the undo's preview changed the drives: %s"
                      % differences(state, drives.state()))
    undone, _ = drives.run(morv, fmt, "--undo", report=False)
    after_undo = drives.tree()
    image_clean("undo")
    # What the undo wrote: targets, backup copies among them, not the record.
    put_back = changed(after_run, after_undo, own=lambda rel: rel == RECORD or
                       os.path.basename(rel) == "temp.ffp")
    shown, count = drives.previewed(undo_preview[0])
    if undo_preview[2] != undone[2] or not shown <= put_back or (count or 0) != len(put_back):
        faults.append("the undo's preview ends with %s and shows %s of %s files, the undo ends "
                      "with %s and puts back %s" % (undo_preview[2], sorted(shown), count,
                                                    undone[2], sorted(put_back)))
    undo_preview = (without_host_paths(undo_preview[0]),) + undo_preview[1:]
    for letter in "CD":
        was = outside_backup(before[letter])
        now = outside_backup(after_undo[letter])
        for rel in sorted(set(was) | set(now)):
            if was.get(rel) != now.get(rel):
                faults.append("drive %s: %s is %r after the undo, %r before the run"
                              % (letter, rel, now.get(rel), was.get(rel)))
    if not plain:
        # (d) --if-needed on the drives as they were.
        drives = Drives(scratch, tree, image, links, start)
        state = drives.state()
        if_needed, _ = drives.run(morv, fmt, "--if-needed", "--lock-wait=5")
        # As the preview plans it (the record as a target too).
        would_change = preview_report is not None and preview_report["would_change"]
        if would_change and ran[2] == 0:
            if if_needed != ran or drives.tree() != after_run:
                faults.append("--if-needed %r is not the run %r" % (if_needed, ran))
        else:
            if if_needed[2] != ran[2]:
                faults.append("--if-needed ends with %s, the run with %s" % (if_needed[2], ran[2]))
            if drives.state() != state:
                faults.append("--if-needed changed the drives where nothing was to change: %s"
                              % differences(state, drives.state()))
        image_clean("--if-needed run")
        # Again, as a program runs a job it ran before: where its preview
        # finds nothing to change, --if-needed touches nothing.
        state = drives.state()
        again, again_report = drives.run(morv, fmt, "--dry-run")
        if again_report is not None and not again_report["would_change"]:
            twice, _ = drives.run(morv, fmt, "--if-needed")
            if twice[2] != again[2] or drives.state() != state:
                faults.append("--if-needed again ends with %s, its preview with %s; changed: %s"
                              % (twice[2], again[2], differences(state, drives.state())))
    return faults, (preview, ran, after_run, undo_preview, undone, after_undo, if_needed,
                    planned, reported)


def check_job(morv, fmt, tree, image, links, scratch, plain=False, start=""):
    """The faults of one job on a directory drive C and, without links, on
    the image: a list of texts, empty when it holds. start: where the
    program starts on drive C, with links."""
    faults, seen = check_kind(morv, fmt, tree, os.path.join(scratch, "directory"), links=links,
                               plain=plain, start=start)
    faults = ["directory: " + f for f in faults]
    if not links:
        on_image, seen_image = check_kind(morv, fmt, tree, os.path.join(scratch, "image"), image,
                                            plain=plain)
        faults += ["image: " + f for f in on_image]
        names = ("preview", "run", "files after the run", "undo's preview", "undo",
                 "files after the undo",
                 "--if-needed run", "preview's report", "run's report")
        for what, a, b in zip(names, seen, seen_image):
            if a != b and isinstance(a, dict):
                faults += ["the %s differs: %s is %r on the directory, %r on the image"
                           % (what, letter + "/" + rel, a[letter].get(rel), b[letter].get(rel))
                           for letter in "CD" for rel in sorted(set(a[letter]) | set(b[letter]))
                           if a[letter].get(rel) != b[letter].get(rel)]
            elif a != b:
                faults.append("the %s differs: directory %r, image %r" % (what, a, b))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("morv")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("MORV_PROPERTY_JOBS", 200)))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--plain", action="store_true",
                        help="the run and its undo only, for a morv without the options "
                             "for programs (--dry-run --report, --if-needed)")
    parser.add_argument("--only", type=int, help="run job N alone and show all its faults")
    args = parser.parse_args()
    morv = os.path.abspath(args.morv)
    failed = 0
    # In memory where it can be: a run syncs what it writes, several times.
    memory = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(prefix="morv-undo-", dir=memory) as scratch:
        trees = [initial_tree(random.Random("%d tree %d" % (args.seed, n))) for n in range(4)]
        images = {}
        for n in range(args.jobs) if args.only is None else [args.only]:
            rng = random.Random("%d job %d" % (args.seed, n))
            links = rng.random() < 0.2
            start = "work" if links and rng.random() < 0.3 else ""
            fmt = job(rng, links)
            # Each kind of image in turn, with each tree.
            which = ((n // len(IMAGE_KINDS)) % len(trees), IMAGE_KINDS[n % len(IMAGE_KINDS)][0])
            if which not in images:
                images[which] = Image(os.path.join(scratch, "tree%d-%d.img" % (which[0], len(images))),
                                      which[1], trees[which[0]])
            faults = check_job(morv, fmt, trees[which[0]], images[which], links,
                               os.path.join(scratch, "job"), args.plain, start)
            if faults:
                failed += 1
                if failed <= 5 or args.only is not None:
                    print("FAIL job %d (%s%s%s):\n%s" % (n, which[1], ", links" if links else "",
                                                         ", start in c:\\work" if start else "",
                                                         fmt.decode("latin-1")))
                    for fault in faults if args.only is not None else faults[:6]:
                        print("    " + fault[:2000])
    print("%d of %d jobs failed" % (failed, args.jobs))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
