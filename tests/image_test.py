#!/usr/bin/env python3
"""Drives that are disk images, as emulators and virtual machines keep them.

Each case makes an image with mkfs.fat and mtools (a floppy, FAT16 and
FAT32 behind an MBR, a superfloppy, a fixed VHD, and files that are no FAT
drive), runs morv on it as drive C, and reads the result back with mtools;
fsck.fat must find nothing to mend after every run.

Usage: image_test.py MORV

With MORV_WINE_RUN set (the script that runs a Windows program in the test
prefix, as the wine backend of the e2e tables has it), MORV is morv.exe run
under Wine, and the images are named by Wine's drive Z:."""

import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import drive_env  # noqa: E402

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
BANNER = (b"\nMorvane V1.2b - Copyright (c) the MORV developers.\n"
          b"                    Free to use and share; no warranty.\n\n")
JOB = b"~c:\\config.sys~\nfiles=20 ^ files=40\n#end\n"
CONFIG = b"FILES=20\r\nBUFFERS=10\r\n"
EDITED = b"files=40\r\nBUFFERS=10\r\n"


def backed_up(target, n):
    return b"\n %s has been backed up to c:\\dos\\backup\\backup%d\n" % (target, n)


def mtools(*args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=MTOOLS_ENV).stdout


def mkfs(path, *options, kib=None, offset=None):
    args = ["mkfs.fat"] + list(options)
    if offset is not None:
        args += ["--offset", str(offset)]
    args.append(path)
    if kib is not None:
        args.append(str(kib))
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def mbr(path, partitions, size_mib):
    """A disk of size_mib with primary partitions (type, first MiB, MiB)."""
    with open(path, "wb") as f:
        f.truncate(size_mib << 20)
        table = b""
        for kind, first, length in partitions:
            table += struct.pack("<B3sB3sII", 0, b"\0\0\0", kind, b"\0\0\0",
                                 first << 11, length << 11)
        f.seek(446)
        f.write(table.ljust(64, b"\0") + b"\x55\xaa")


def put(image_at, name, data, attributes=None):
    src = tempfile.NamedTemporaryFile(delete=False)
    src.write(data)
    src.close()
    mtools("mcopy", "-o", "-i", image_at, src.name, "::" + name)
    os.remove(src.name)
    if attributes:
        mtools("mattrib", "-i", image_at, *attributes.split(), "::" + name)


def get(image_at, name):
    return mtools("mtype", "-i", image_at, "::" + name, check=False)


def attributes(image_at, name):
    line = mtools("mattrib", "-i", image_at, "::" + name).decode()
    return "".join(sorted(c for c in line.split("::")[0] if c in "AHSR"))


def fsck(path, offset=0):
    if offset:
        # fsck.fat reads a partition through a loop-free copy of it.
        part = path + ".part"
        with open(path, "rb") as f, open(part, "wb") as out:
            f.seek(offset)
            shutil.copyfileobj(f, out)
        path = part
    done = subprocess.run(["fsck.fat", "-n", path], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if offset:
        os.remove(path)
    return None if done.returncode == 0 else done.stdout.decode(errors="replace")


# --- images ---------------------------------------------------------------

def floppy(top):
    path = os.path.join(top, "a.img")
    mkfs(path, "-C", kib=1440)
    return path, path, 0


def superfloppy(top):
    path = os.path.join(top, "super.img")
    with open(path, "wb") as f:
        f.truncate(32 << 20)
    mkfs(path, "-F", "16")
    return path, path, 0


def disk16(top):
    path = os.path.join(top, "hdd.img")
    mbr(path, [(0x06, 1, 63)], 64)
    mkfs(path, "-F", "16", offset=2048, kib=63 << 10)
    return path, path + "@@1M", 1 << 20


def disk32(top):
    path = os.path.join(top, "hdd32.img")
    mbr(path, [(0x0C, 1, 99)], 100)
    mkfs(path, "-F", "32", offset=2048, kib=99 << 10)
    return path, path + "@@1M", 1 << 20


def fixed_vhd(top):
    path, image_at, offset = disk16(top)
    footer = bytearray(512)
    footer[0:8] = b"conectix"
    footer[60:64] = struct.pack(">I", 2)
    with open(path, "ab") as f:
        f.write(footer)
    return path, image_at, offset


IMAGES = [("FAT12 floppy", floppy), ("FAT16 superfloppy", superfloppy),
          ("FAT16 behind an MBR", disk16), ("FAT32 behind an MBR", disk32),
          ("fixed VHD", fixed_vhd)]


class Run:
    def __init__(self, morv, top):
        self.morv, self.top = morv, top

    def __call__(self, drive_c, job=JOB, wait_for=None, drive_d=None):
        with open(os.path.join(self.top, "job.fmt"), "wb") as f:
            f.write(job)
        command = [self.morv, "job.fmt"]
        wine = os.environ.get("MORV_WINE_RUN")
        drives = {"C": drive_c}
        if drive_d:
            drives["D"] = drive_d
        if wine:
            command.insert(0, wine)
            drives = {k: "Z:" + v.replace("/", "\\") for k, v in drives.items()}
        env = drive_env(drives)
        env.update({k: v for k, v in os.environ.items() if k.startswith("MORV_WINE")})
        done = subprocess.run(command, cwd=self.top, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=60)
        if wine:
            done.stdout, done.stderr = written_lines(done.stdout), written_lines(done.stderr)
        return done


def written_lines(text):
    """What morv.exe wrote, each of its lines ending in CR LF, as the lines
    it wrote; a line feed without its CR stays in sight."""
    if text.count(b"\n") != text.count(b"\r\n"):
        return text + b" <a line feed without CR>"
    return text.replace(b"\r\n", b"\n")


def waiting_for(path):
    """The wait's notice, naming the image as the program knows it: its real
    path, as Windows spells it under Wine."""
    shown = os.path.realpath(path)
    if os.environ.get("MORV_WINE_RUN"):
        shown = "Z:" + shown.replace("/", "\\")
    return (b"Waiting for the image %s, which another program holds (an emulator or "
            b"virtual machine that runs from it, or another run of morv)...\n"
            % shown.encode())


def expect(problems, what, actual, wanted):
    if actual != wanted:
        problems.append("%s: %r, not %r" % (what, actual, wanted))


def edits_every_kind(run, top):
    problems = []
    for name, make in IMAGES:
        path, image_at, offset = make(top)
        mtools("mmd", "-i", image_at, "::DOS")
        put(image_at, "CONFIG.SYS", CONFIG)
        done = run(path)
        expect(problems, name + " stdout", done.stdout, BANNER + backed_up(b"c:\\config.sys", 0))
        expect(problems, name + " status", done.returncode, 0)
        expect(problems, name + " target", get(image_at, "CONFIG.SYS"), EDITED)
        expect(problems, name + " backup", get(image_at, "DOS/BACKUP/BACKUP0"), CONFIG)
        if path.endswith(".img") and name == "fixed VHD":
            with open(path, "rb") as f:
                f.seek(-512, 2)
                expect(problems, name + " footer", f.read(8), b"conectix")
        problem = fsck(path, offset)
        if problem:
            problems.append(name + " fsck.fat: " + problem)
        os.remove(path)
    return problems


def second_partition(run, top):
    problems = []
    path = os.path.join(top, "two.img")
    mbr(path, [(0x06, 1, 16), (0x06, 17, 16)], 34)
    mkfs(path, "-F", "16", offset=2048, kib=16 << 10)
    mkfs(path, "-F", "16", offset=17 << 11, kib=16 << 10)
    for image_at in (path + "@@1M", path + "@@17M"):
        mtools("mmd", "-i", image_at, "::DOS")
        put(image_at, "CONFIG.SYS", CONFIG)
    done = run(path + "#2")
    expect(problems, "status", done.returncode, 0)
    expect(problems, "partition 1", get(path + "@@1M", "CONFIG.SYS"), CONFIG)
    expect(problems, "partition 2", get(path + "@@17M", "CONFIG.SYS"), EDITED)
    done = run(path + "#3")
    expect(problems, "no partition 3", done.stderr,
           b"Unable to open file for backup.: the drive's image has no such partition\n")
    expect(problems, "no partition 3 status", done.returncode, 1)
    return problems


def refused_images(run, top):
    """What is no FAT drive, or one to check first, is refused untouched."""
    problems = []
    dirty = os.path.join(top, "dirty.img")
    mkfs(dirty, "-C", "-F", "16", kib=16 << 10)
    mtools("mmd", "-i", dirty, "::DOS")
    put(dirty, "CONFIG.SYS", CONFIG)
    differ = os.path.join(top, "differ.img")
    shutil.copy(dirty, differ)
    with open(dirty, "r+b") as f:
        f.seek(37)
        flags = f.read(1)[0]
        f.seek(37)
        f.write(bytes([flags | 1]))
    with open(differ, "r+b") as f:
        boot = f.read(512)
        reserved, fats, fat_sectors = struct.unpack("<H", boot[14:16])[0], boot[16], \
            struct.unpack("<H", boot[22:24])[0]
        f.seek((reserved + fat_sectors) * 512 + 100)  # the second copy
        f.write(b"\x37\x13")
    cases = [
        ("zeros", bytes(65536), b"the drive's image holds no FAT file system"),
        ("exFAT", b"\xebv\x90EXFAT   " + bytes(499) + b"\x55\xaa" + bytes(4096),
         b"the drive's image holds an exFAT file system, not FAT"),
    ]
    if os.environ.get("MORV_WINE_RUN"):
        # Natively the disk is opened through qemu-nbd (vm_disk_test.py).
        cases.append(("qcow2", b"QFI\xfb\0\0\0\3" + bytes(4096),
                      b"the drive's image is a qcow2 image, which morv opens through qemu-nbd "
                      b"and libnbd, not on Windows: convert it to a raw disk (qemu-img convert "
                      b"-O raw) to use it here"))
    for name, data, text in cases:
        path = os.path.join(top, name + ".img")
        with open(path, "wb") as f:
            f.write(data)
        done = run(path)
        expect(problems, name, done.stderr, b"Unable to open file for backup.: " + text + b"\n")
        expect(problems, name + " status", done.returncode, 1)
        with open(path, "rb") as f:
            expect(problems, name + " untouched", f.read(), data)
    for name, path in (("dirty flag", dirty), ("FAT copies differ", differ)):
        with open(path, "rb") as f:
            before = f.read()
        done = run(path)
        expect(problems, name, done.stderr,
               b"Unable to open file for backup.: the drive's FAT file system needs "
               b"checking (fsck.fat or CHKDSK) first\n")
        expect(problems, name + " status", done.returncode, 1)
        with open(path, "rb") as f:
            expect(problems, name + " untouched", f.read() == before, True)
    # The second block's drive is refused before the first block's is
    # touched.
    good, _, _ = floppy(top)
    mtools("mmd", "-i", good, "::DOS")
    put(good, "CONFIG.SYS", CONFIG)
    with open(good, "rb") as f:
        kept = f.read()
    done = run(good, JOB.replace(b"#end\n", b"~d:\\config.sys~\nx ^ y\n#end\n"),
               drive_d=dirty)
    expect(problems, "second drive", (done.returncode, done.stdout, done.stderr),
           (1, BANNER + b"Problem file: d:\\config.sys",
            b"Unable to open file for backup.: the drive's FAT file system needs "
            b"checking (fsck.fat or CHKDSK) first\n"))
    with open(good, "rb") as f:
        expect(problems, "second drive: the first kept", f.read() == kept, True)
    return problems


def dos_rules_inside(run, top):
    """Long names find a file; hidden and system stay; a full root refuses."""
    problems = []
    path, image_at, _ = floppy(top)
    mtools("mmd", "-i", image_at, "::DOS")
    put(image_at, "Startup.Config", CONFIG)  # a long name and STARTU~1.CON
    put(image_at, "MSDOS.SYS", b"BOOTMENU=1\r\n", "+h +s -a")
    done = run(path, b"~c:\\startup.config~\nfiles=20 ^ files=40\n"
                     b"~c:\\msdos.sys~\nbootmenu=1 ^ bootmenu=0\n#end\n")
    expect(problems, "status", done.returncode, 0)
    expect(problems, "long name", get(image_at, "Startup.Config"), EDITED)
    expect(problems, "hidden system", get(image_at, "MSDOS.SYS"), b"bootmenu=0\r\n")
    expect(problems, "attributes", attributes(image_at, "MSDOS.SYS"), "AHS")
    problem = fsck(path)
    if problem:
        problems.append("fsck.fat: " + problem)

    full = os.path.join(top, "full.img")
    mkfs(full, "-C", "-r", "16", kib=1440)
    mtools("mmd", "-i", full, "::DOS")
    put(full, "CONFIG.SYS", CONFIG)
    for n in range(14):
        put(full, "F%d.TXT" % n, b"x")
    done = run(full)
    expect(problems, "full root status", done.returncode, 2)
    expect(problems, "full root stderr", done.stderr,
           b"Unable to open temp file.: No space left on device\n")
    expect(problems, "full root target", get(full, "CONFIG.SYS"), CONFIG)
    problem = fsck(full)
    if problem:
        problems.append("full root fsck.fat: " + problem)
    return problems


def waits_for_the_lock(run, top):
    """An image another program holds is waited for, then edited."""
    problems = []
    path, image_at, _ = floppy(top)
    mtools("mmd", "-i", image_at, "::DOS")
    put(image_at, "CONFIG.SYS", CONFIG)
    holder = open(path, "r+b")
    fcntl.lockf(holder, fcntl.LOCK_EX)
    timer = threading.Timer(1.0, lambda: (fcntl.lockf(holder, fcntl.LOCK_UN), holder.close()))
    timer.start()
    started = time.monotonic()
    done = run(path)
    waited = time.monotonic() - started
    timer.join()
    expect(problems, "stderr", done.stderr, waiting_for(path))
    expect(problems, "status", done.returncode, 0)
    expect(problems, "waited", waited >= 0.9, True)
    expect(problems, "target", get(image_at, "CONFIG.SYS"), EDITED)
    return problems


def full_disk(run, top):
    """A backup copy that finds no room fails whole: the earlier copy kept,
    the target unchanged, no cluster lost."""
    problems = []
    path, image_at, _ = floppy(top)
    mtools("mmd", "-i", image_at, "::DOS")
    mtools("mmd", "-i", image_at, "::DOS/BACKUP")
    config = b"".join(b"DEVICE=C:\\DOS\\DRIVER%04d.SYS\r\n" % n for n in range(200))
    put(image_at, "CONFIG.SYS", config)
    put(image_at, "DOS/BACKUP/BACKUP0", b"an earlier copy\r\n")
    # Fill all but 2 KB: the 5 KB copy cannot be made.
    listing = mtools("mdir", "-i", image_at, "::").decode()
    free_line = [line for line in listing.splitlines() if "bytes free" in line][-1]
    room = int(free_line.split("bytes free")[0].replace(" ", "").replace(",", ""))
    put(image_at, "FILLER.BIN", bytes(room - 2048))
    done = run(path)
    expect(problems, "status", done.returncode, 1)
    expect(problems, "stderr", done.stderr,
           b"Unable to write file for backup.: No space left on device\n")
    expect(problems, "target", get(image_at, "CONFIG.SYS"), config)
    expect(problems, "earlier copy", get(image_at, "DOS/BACKUP/BACKUP0"), b"an earlier copy\r\n")
    problem = fsck(path)
    if problem:
        problems.append("fsck.fat: " + problem)
    return problems


CASES = [edits_every_kind, full_disk, second_partition, refused_images, dos_rules_inside,
         waits_for_the_lock]


def main():
    morv = os.path.abspath(sys.argv[1])
    passed = failed = 0
    for case in CASES:
        top = tempfile.mkdtemp(prefix="morv-image-")
        try:
            problems = case(Run(morv, top), top)
        finally:
            shutil.rmtree(top, ignore_errors=True)
        if problems:
            failed += 1
            print("FAIL %s" % case.__name__)
            for p in problems:
                print("    " + p)
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
