#!/usr/bin/env python3
"""A run and its undo over generated jobs: `morv job.fmt` then `morv --undo
job.fmt` leaves every byte of every drive as it was before the run, but for
c:\\dos\\backup; and the same job gives the same files, messages and exit
statuses with drive C a directory and with drive C a FAT image.

The jobs mix what the record and the undo must hold apart: headers without
a colon (whose drive is their first letter), names relative to a drive's
current directory, two spellings of one file, targets that are backup
copies of earlier blocks or the record itself, missing targets and
unmapped drives that end a run half way.

usage: undo_property_test.py MORV [--jobs N] [--seed S]
(MORV_PROPERTY_JOBS sets the number of jobs too.)"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import drive_env  # noqa: E402

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")

LINES = [b"echo on", b"files=20", b"rem keep", b"path c:\\dos", b"zz", b"LAST",
         b"@echo off", b"mouse.com"]


def text(rng):
    ending = rng.choice([b"\n", b"\r\n"])
    body = b"".join(rng.choice(LINES) + ending for _ in range(rng.randint(0, 5)))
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
         "work/data.txt": text(rng), "work/x.txt": text(rng),
         "dos/backup/backup0": b"old copy 0\n", "dos/backup/backup1": b"old copy 1\n",
         "dos/backup/backup2": b"old copy 2\n", "dos/backup/backup.lst": b"no record\r\n"}
    d = {"data.txt": text(rng), "u.txt": text(rng)}
    return {"C": c, "D": d}


HEADERS = [
    # Absolute, and a second spelling of one of them.
    b"c:\\autoexec.bat", b"c:\\config.sys", b"c:\\pin0.txt", b"C:\\PIN0.TXT",
    b"c:\\work\\x.txt", b"d:\\u.txt", b"d:\\data.txt",
    # No colon: the drive is the first letter, the name relative to its
    # current directory.
    b"data.txt", b"config.sys", b"dos\\backup\\backup1",
    # Relative to the named drive's current directory.
    b"c:work\\x.txt", b"c:pin0.txt", b"d:u.txt", b"c:work\\..\\autoexec.bat",
    # The backup copies and the record.
    b"c:\\dos\\backup\\backup0", b"c:\\dos\\backup\\backup1",
    b"c:\\dos\\backup\\backup2", b"c:\\dos\\backup\\backup.lst",
]
# Rarely: ends the run at its block.
FATAL_HEADERS = [b"c:\\none.txt", b"q:\\none.txt"]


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


def job(rng):
    lines = []
    for _ in range(rng.randint(1, 5)):
        header = rng.choice(FATAL_HEADERS) if rng.random() < 0.03 else rng.choice(HEADERS)
        lines.append(b"~" + header + b"~")
        lines += [edit_line(rng) for _ in range(rng.randint(1, 3))]
    return b"\n".join(lines + [b"#end"]) + b"\n"


def write_tree(root, files):
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read_tree(root):
    """{path in small letters: bytes} of every file below root."""
    found = {}
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            full = os.path.join(dirpath, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, root).lower()] = f.read()
    return found


def outside_backup(tree):
    return {rel: data for rel, data in tree.items() if not rel.startswith("dos/backup/")}


def mtools(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   env=MTOOLS_ENV)


def make_image(image, files):
    subprocess.run(["mkfs.fat", "-C", image, "1440"], check=True, stdout=subprocess.DEVNULL)
    made = set()
    for rel, data in sorted(files.items()):
        parts = rel.split("/")
        for i in range(1, len(parts)):
            d = "/".join(parts[:i])
            if d not in made:
                mtools("mmd", "-i", image, "::/" + d)
                made.add(d)
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            mtools("mcopy", "-i", image, f.name, "::/" + rel)


def image_tree(image, scratch):
    root = os.path.join(scratch, "read")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    mtools("mcopy", "-s", "-n", "-m", "-i", image, "::*", root)
    return read_tree(root)


class Drives:
    """Drive C a directory or an image, drive D a directory; the format file
    beside them, in the directory the program starts in."""

    def __init__(self, scratch, tree, template=None):
        self.scratch = scratch
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        self.d = os.path.join(scratch, "D")
        write_tree(self.d, tree["D"])
        self.image = None
        if template:
            self.image = os.path.join(scratch, "c.img")
            shutil.copyfile(template, self.image)
            self.c = self.image
            self.start = scratch
        else:
            self.c = os.path.join(scratch, "C")
            write_tree(self.c, tree["C"])
            self.start = self.c

    def run(self, morv, fmt, *args):
        with open(os.path.join(self.start, "job.fmt"), "wb") as f:
            f.write(fmt)
        env = drive_env({"C": self.c, "D": self.d})
        proc = subprocess.run([morv] + list(args) + ["job.fmt"], cwd=self.start, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        os.remove(os.path.join(self.start, "job.fmt"))
        return proc.stdout, proc.stderr, proc.returncode

    def tree(self):
        c = image_tree(self.image, self.scratch) if self.image else read_tree(self.c)
        return {"C": c, "D": read_tree(self.d)}


def check_job(morv, fmt, tree, template, scratch):
    """The faults of one job: a list of texts, empty when it holds."""
    faults = []
    seen = {}
    for kind in ("directory", "image"):
        drives = Drives(os.path.join(scratch, kind), tree, template if kind == "image" else None)
        ran = drives.run(morv, fmt)
        after_run = drives.tree()
        undone = drives.run(morv, fmt, "--undo")
        after_undo = drives.tree()
        for letter in "CD":
            before = outside_backup(tree[letter])
            now = outside_backup(after_undo[letter])
            for rel in sorted(set(before) | set(now)):
                if before.get(rel) != now.get(rel):
                    faults.append("%s drive %s: %s is %r after the undo, %r before the run"
                                  % (kind, letter, rel, now.get(rel), before.get(rel)))
        seen[kind] = (ran, after_run, undone)
    if seen["directory"] != seen["image"]:
        for what, a, b in zip(("run", "files after the run", "undo"),
                              seen["directory"], seen["image"]):
            if a != b:
                faults.append("the %s differs: directory %r, image %r" % (what, a, b))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("morv")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("MORV_PROPERTY_JOBS", 300)))
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    morv = os.path.abspath(args.morv)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="morv-undo-") as scratch:
        # A few starting trees, each with its image made once.
        trees = []
        for n in range(4):
            tree = initial_tree(random.Random("%d tree %d" % (args.seed, n)))
            template = os.path.join(scratch, "tree%d.img" % n)
            make_image(template, tree["C"])
            trees.append((tree, template))
        for n in range(args.jobs):
            rng = random.Random("%d job %d" % (args.seed, n))
            tree, template = trees[n % len(trees)]
            fmt = job(rng)
            faults = check_job(morv, fmt, tree, template, os.path.join(scratch, "job"))
            if faults:
                failed += 1
                if failed <= 5:
                    print("FAIL job %d:\n%s" % (n, fmt.decode("latin-1")))
                    for fault in faults[:6]:
                        print("    " + fault)
    print("%d of %d jobs failed" % (failed, args.jobs))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
