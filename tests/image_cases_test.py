#!/usr/bin/env python3
"""Crafted disk images as drives, case by case.

Refused: a FAT file system fsck.fat would mend (cross-linked files, loops,
chains into free or bad clusters, sizes that do not fit, a boot sector
whose sums do not hold), a second target that is broken after a first that
is not, and files that hold no FAT drive (the formats of virtual machines'
disks, exFAT, NTFS, partition tables without a FAT partition): exit status
1, the message that names why, and the image's sha256 as before.

Taken: logical partitions, GPT, 4096-byte sectors, FAT32 of few clusters,
FAT32 with mirroring off, two letters on one disk, an image reached through
a link: the job's result read back with mtools, and fsck.fat -n finds
nothing to mend.

Then what a preview and a run do with an image another program holds (a
running QEMU where qemu-system-x86_64 is installed, and a process holding
the lock QEMU takes in any case), with an image the user may not write,
and with a full image.

Usage: image_cases_test.py MORV"""

import fcntl
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_test import (BANNER, CONFIG, EDITED, JOB, backed_up, fsck, get,  # noqa: E402
                        mkfs, mtools, put, waiting_for)
from support import drive_env  # noqa: E402
from tally import Tally  # noqa: E402

CHECK = b"the drive's FAT file system needs checking (fsck.fat or CHKDSK) first"
BIG = b"".join(b"DEVICE=C:\\DOS\\DRIVER%04d.SYS\r\n" % n for n in range(100))  # 3 KB
AUTOEXEC = b"@ECHO OFF\r\nMOUSE.COM\r\n"
BOTH_JOB = (b"~c:\\autoexec.bat~\nmouse.com ^\n"
            b"~c:\\config.sys~\nfiles=20 ^ files=40\n#end\n")


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run(morv, top, drives, job=JOB, args=(), timeout=30, user=None):
    with open(os.path.join(top, "job.fmt"), "wb") as f:
        f.write(job)
    command = [morv] + list(args) + ["job.fmt"]
    if user is not None:
        command = ["setpriv", "--reuid", str(user), "--regid", str(user),
                   "--clear-groups"] + command
    return subprocess.run(command, cwd=top, env=drive_env(drives), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


# --- a FAT volume's structures, as the cases damage them --------------------

class Fat:
    """The boot sector's layout of the volume at base, its FAT and root."""

    def __init__(self, path, base=0):
        self.path, self.base = path, base
        with open(path, "rb") as f:
            f.seek(base)
            b = f.read(512)
        self.sector = struct.unpack_from("<H", b, 11)[0]
        self.cluster = b[13] * self.sector
        reserved, self.fats = struct.unpack_from("<H", b, 14)[0], b[16]
        root_entries = struct.unpack_from("<H", b, 17)[0]
        total = struct.unpack_from("<H", b, 19)[0] or struct.unpack_from("<I", b, 32)[0]
        fat16 = struct.unpack_from("<H", b, 22)[0]
        self.fat_bytes = (fat16 or struct.unpack_from("<I", b, 36)[0]) * self.sector
        self.fat_at = base + reserved * self.sector
        self.root_at = self.fat_at + self.fats * self.fat_bytes
        self.data_at = self.root_at + root_entries * 32
        self.clusters = (total * self.sector - (self.data_at - base)) // self.cluster
        self.bits = 32 if not fat16 else 12 if self.clusters < 4085 else 16
        if self.bits == 32:
            self.root_at = self.cluster_at(struct.unpack_from("<I", b, 44)[0])

    def cluster_at(self, n):
        return self.data_at + (n - 2) * self.cluster

    def read(self, at, n):
        with open(self.path, "rb") as f:
            f.seek(at)
            return f.read(n)

    def write(self, at, data):
        with open(self.path, "r+b") as f:
            f.seek(at)
            f.write(data)

    def get(self, n):
        if self.bits == 12:
            pair = struct.unpack("<H", self.read(self.fat_at + n + n // 2, 2))[0]
            return pair >> 4 if n & 1 else pair & 0xFFF
        width = self.bits // 8
        value = int.from_bytes(self.read(self.fat_at + n * width, width), "little")
        return value & 0x0FFFFFFF

    def set(self, n, value):
        for k in range(self.fats):
            at = self.fat_at + k * self.fat_bytes
            if self.bits == 12:
                at += n + n // 2
                pair = struct.unpack("<H", self.read(at, 2))[0]
                pair = (pair & 0xF) | (value << 4) if n & 1 else (pair & 0xF000) | value
                self.write(at, struct.pack("<H", pair))
            else:
                width = self.bits // 8
                self.write(at + n * width, value.to_bytes(width, "little"))

    def end(self):
        return {12: 0xFFF, 16: 0xFFFF, 32: 0x0FFFFFFF}[self.bits]

    def entry(self, name):
        """The offset of a root entry by its 8.3 name, as "CONFIG  SYS"."""
        for i in range(0, 512 * 4, 32):
            if self.read(self.root_at + i, 11) == name.encode():
                return self.root_at + i
        raise KeyError(name)

    def first_and_size(self, name):
        raw = self.read(self.entry(name), 32)
        first = struct.unpack_from("<H", raw, 26)[0] | struct.unpack_from("<H", raw, 20)[0] << 16
        return first, struct.unpack_from("<I", raw, 28)[0]

    def set_first_and_size(self, name, first, size=None):
        at = self.entry(name)
        self.write(at + 20, struct.pack("<H", first >> 16))
        self.write(at + 26, struct.pack("<H", first & 0xFFFF))
        if size is not None:
            self.write(at + 28, struct.pack("<I", size))

    def file(self, name):
        data = b"".join(self.read(self.cluster_at(c), self.cluster) for c in self.chain(name))
        return data[:self.first_and_size(name)[1]]

    def chain(self, name):
        c, _ = self.first_and_size(name)
        out = []
        while 2 <= c < 0xFF8 or (self.bits > 12 and 2 <= c < (self.end() & ~7)):
            out.append(c)
            c = self.get(c)
        return out


def volume(top, bits):
    """A bare volume of the type with CONFIG.SYS of several clusters,
    AUTOEXEC.BAT and DOS."""
    path = os.path.join(top, "fat%d.img" % bits)
    if bits == 12:
        mkfs(path, "-C", kib=1440)
    elif bits == 16:
        mkfs(path, "-C", "-F", "16", kib=16 << 10)
    else:
        mkfs(path, "-C", "-F", "32", "-s", "1", kib=40 << 10)
    mtools("mmd", "-i", path, "::DOS")
    put(path, "CONFIG.SYS", b"FILES=20\r\n" + BIG)
    put(path, "AUTOEXEC.BAT", AUTOEXEC)
    return path


# --- damage -------------------------------------------------------------

def cross_link(f):
    first, size = f.first_and_size("CONFIG  SYS")
    f.set_first_and_size("AUTOEXECBAT", first, size)


def shared_tail(f):
    config, (auto,) = f.chain("CONFIG  SYS"), f.chain("AUTOEXECBAT")
    f.set(auto, config[1])
    f.set_first_and_size("AUTOEXECBAT", auto, len(config) * f.cluster)


def directory_on_a_file(f):
    f.set_first_and_size("DOS        ", f.chain("CONFIG  SYS")[0])


def into_free(f):
    f.set(f.chain("CONFIG  SYS")[1], 0)


def into_bad(f):
    f.set(f.chain("CONFIG  SYS")[1], f.end() - 8)


def loop(f):
    chain = f.chain("CONFIG  SYS")
    f.set(chain[-1], chain[0])


def size_too_big(f):
    first, size = f.first_and_size("CONFIG  SYS")
    f.set_first_and_size("CONFIG  SYS", first, size + 3 * f.cluster)


def first_cluster(which):
    def damage(f):
        _, size = f.first_and_size("CONFIG  SYS")
        f.set_first_and_size("CONFIG  SYS", {"1": 1, "free": f.clusters, "past the end":
                                             f.clusters + 5}[which], size)
    return damage


def boot(at, fmt, value):
    def damage(f):
        f.write(f.base + at, struct.pack(fmt, value))
    return damage


def sectors_per_cluster_128(f):
    # 32 MB of FAT16 in 64 KB clusters: fsck.fat counts too few clusters
    # for FAT16 and reads FAT12, while the boot sector says FAT16.
    f.write(f.base + 13, bytes([128]))


REFUSED = [
    # (name, bits, damage, job)
    *[("cross-linked file FAT%d" % bits, bits, cross_link, JOB) for bits in (12, 16, 32)],
    *[("shared tail FAT%d" % bits, bits, shared_tail, JOB) for bits in (12, 16, 32)],
    ("a directory on a file's cluster", 16, directory_on_a_file, JOB),
    ("a chain into a free cluster", 16, into_free, JOB),
    ("a chain into a free cluster FAT32", 32, into_free, JOB),
    ("a chain into a bad mark", 12, into_bad, JOB),
    ("a loop", 16, loop, JOB),
    ("a loop FAT32", 32, loop, JOB),
    ("a size that does not fit", 12, size_too_big, JOB),
    ("first cluster 1", 16, first_cluster("1"), JOB),
    ("first cluster free", 16, first_cluster("free"), JOB),
    ("first cluster past the end", 32, first_cluster("past the end"), JOB),
    ("the second target broken", 16, loop, BOTH_JOB),
    ("root entries not whole sectors", 16, boot(17, "<H", 65535), JOB),
    ("three FATs", 16, boot(16, "<B", 3), JOB),
    ("a FAT32 FAT past 32-bit sums", 32, boot(36, "<I", 0x80000001), JOB),
    ("FAT16 in 64 KB clusters", 16, sectors_per_cluster_128, JOB),
]


def refused_damage(morv, top):
    problems = []
    for name, bits, damage, job in REFUSED:
        path = volume(top, bits)
        damage(Fat(path))
        before = sha(path)
        done = run(morv, top, {"C": path}, job)
        stderr = done.stderr.split(b"\n")[-2] if done.stderr.count(b"\n") else done.stderr
        if not stderr.endswith(CHECK) or done.returncode != 1:
            problems.append("%s: exit %d, %r" % (name, done.returncode, done.stderr))
        if sha(path) != before:
            problems.append("%s: the image changed" % name)
        if os.path.exists(path + ".morv-journal"):
            problems.append("%s: a journal is left" % name)
        os.remove(path)
    return problems


def tree(top):
    """Every file below top with its bytes' sha256, and every directory."""
    found = {}
    for at, dirs, files in os.walk(top):
        for d in dirs:
            found[os.path.join(at, d)] = "dir"
        for name in files:
            found[os.path.join(at, name)] = sha(os.path.join(at, name))
    return found


def c_directory(top):
    os.makedirs(os.path.join(top, "c", "dos"))
    with open(os.path.join(top, "c", "config.sys"), "wb") as f:
        f.write(CONFIG)
    return os.path.join(top, "c")


def zeros(top):
    path = os.path.join(top, "zero.img")
    with open(path, "wb") as f:
        f.write(bytes(1 << 20))
    return path


def looped(top):
    path = volume(top, 16)
    loop(Fat(path))
    return path


SECOND_DRIVE = [
    # (name, how drive D is made, the last line of stderr, D's header)
    ("D needs checking", looped, CHECK, b"d:\\config.sys"),
    ("D named by a relative header", looped, CHECK, b"dummy.sys"),
    ("D holds no FAT", zeros, b"the drive's image holds no FAT file system", b"d:\\config.sys"),
]
# A variable that names nothing is a drive that is not there, as a letter
# without a variable is: its block fails at its drive, after the blocks
# before it have run (the drive tables hold that).


def second_drive_refused(morv, top):
    """A job whose second block is on a drive the run cannot use is refused
    before the first block is edited, the preview alike: C (a directory or
    a good image) keeps its bytes and gains no backup directory."""
    problems = []
    for c_kind in ("directory", "image"):
        for name, make, last, header in SECOND_DRIVE:
            case = "%s, C %s" % (name, c_kind)
            here = tempfile.mkdtemp(dir=top)
            c = c_directory(here) if c_kind == "directory" else floppy_with_config(here)
            d = make(here)
            job = JOB.replace(b"#end\n", b"~" + header +
                              b"~\nfiles=20 ^ files=40\n#end\n")
            if b"%s" in last:
                last = last % d.encode()
            before = tree(here)
            report = os.path.join(top, "report.json")
            for args in ((), ("-n",), ("--report=" + report,)):
                done = run(morv, here, {"C": c, "D": d}, job, args)
                lines = done.stderr.splitlines() + done.stdout.splitlines()
                if done.returncode != 1 or not any(line.endswith(last) for line in lines):
                    problems.append("%s %s: exit %d, %r %r" % (case, args, done.returncode,
                                                              done.stdout, done.stderr))
                if b"backed up" in done.stdout:
                    problems.append("%s %s: C was backed up" % (case, args))
                os.remove(os.path.join(here, "job.fmt"))
                if tree(here) != before:
                    problems.append("%s %s: files changed" % (case, args))
            with open(report) as f:
                blocks = [(b["reached"], b["outcome"]) for b in json.load(f)["blocks"]]
            # A drive that is not there is never reached.
            if blocks != [(False, "not_run"), (b"not mapped" not in last, "fatal")]:
                problems.append("%s: the report's blocks %r" % (case, blocks))
    return problems


# --- what holds no FAT drive ------------------------------------------------

def qemu_img(kind):
    def make(path):
        subprocess.run(["qemu-img", "create", "-q", "-f", kind, path, "16M"], check=True)
    make.needs = "qemu-img"
    return make


def raw(data):
    def make(path):
        with open(path, "wb") as f:
            f.write(data)
    return make


def boot_of(name):
    sector = bytearray(512)
    sector[0:3] = b"\xeb\x76\x90"
    sector[3:11] = name
    sector[510:512] = b"\x55\xaa"
    return bytes(sector)


def mbr_table(entries, sector=512):
    table = b"".join(struct.pack("<B3sB3sII", 0, b"\0\0\0", kind, b"\0\0\0", first, count)
                     for kind, first, count in entries)
    mbr = bytearray(sector)
    mbr[446:446 + len(table)] = table
    mbr[510:512] = b"\x55\xaa"
    return bytes(mbr)


def gpt_disk(path, partitions, sector=512, size_mib=40):
    """A GPT disk: partitions as (first sector, last sector); the entries'
    type is Microsoft's basic data."""
    basic = bytes.fromhex("a2a0d0ebe5b9334487c068b6b72699c7")
    with open(path, "wb") as f:
        f.truncate(size_mib << 20)
        f.write(mbr_table([(0xEE, 1, (size_mib << 20) // sector - 1)], sector)[:512])
        header = bytearray(92)
        header[0:8] = b"EFI PART"
        struct.pack_into("<QII", header, 72, 2, 128, 128)
        f.seek(sector)
        f.write(bytes(header))
        f.seek(2 * sector)
        for first, last in partitions:
            f.write(basic + bytes(16) + struct.pack("<QQ", first, last) + bytes(128 - 48))


def no_fat_gpt(path):
    gpt_disk(path, [(2048, 4095)])


def no_fat_mbr(path):
    with open(path, "wb") as f:
        f.truncate(4 << 20)
        f.write(mbr_table([(0x83, 2048, 4096)]))


def ntfs_partition(path):
    no_fat_mbr(path)
    with open(path, "r+b") as f:
        f.write(mbr_table([(0x07, 2048, 4096)]))
        f.seek(2048 * 512)
        f.write(boot_of(b"NTFS    "))


def image(text):
    return b"the drive's image " + text


def vm_disk(name):
    """An empty disk of a virtual machine's format: where the build opens
    such disks (MORV_VM_DISKS=1), through qemu-nbd, there is no FAT inside;
    elsewhere the format is named with what it needs."""
    if os.environ.get("MORV_VM_DISKS") == "1":
        return image(b"holds no FAT file system")
    return image(b"is a " + name + b" image, which needs a morv built with libnbd (install "
                 b"libnbd-dev and build morv again) and qemu-nbd (install qemu-utils)")


FORMATS = [
    ("qcow2", qemu_img("qcow2"), vm_disk(b"qcow2")),
    ("QED", qemu_img("qed"), vm_disk(b"QED")),
    ("VDI", qemu_img("vdi"), vm_disk(b"VDI")),
    ("VMDK", qemu_img("vmdk"), vm_disk(b"VMDK")),
    ("VHDX", qemu_img("vhdx"), vm_disk(b"VHDX")),
    ("dynamic VHD", qemu_img("vpc"), vm_disk(b"dynamic VHD")),
    ("Parallels", qemu_img("parallels"), vm_disk(b"Parallels")),
    ("exFAT", raw(boot_of(b"EXFAT   ") + bytes(65536)),
     image(b"holds an exFAT file system, not FAT")),
    ("NTFS", raw(boot_of(b"NTFS    ") + bytes(65536)),
     image(b"holds an NTFS file system, not FAT")),
    ("NTFS partition", ntfs_partition, image(b"holds an NTFS file system, not FAT")),
    ("MBR without FAT", no_fat_mbr, image(b"is a partitioned disk without a FAT partition")),
    ("GPT without FAT", no_fat_gpt, image(b"is a partitioned disk without a FAT partition")),
]


def refused_formats(morv, top):
    problems = []
    for name, make, text in FORMATS:
        if hasattr(make, "needs") and not shutil.which(make.needs):
            print("skipped %s: %s is not installed" % (name, make.needs))
            continue
        path = os.path.join(top, "disk.img")
        make(path)
        before = sha(path)
        done = run(morv, top, {"C": path})
        wanted = b"Unable to open file for backup.: " + text + b"\n"
        if done.stderr != wanted or done.returncode != 1:
            problems.append("%s: exit %d, %r" % (name, done.returncode, done.stderr))
        if sha(path) != before:
            problems.append("%s: the image changed" % name)
        os.remove(path)
    return problems


# --- what is taken --------------------------------------------------------

def fat_at(path, offset, *options, kib):
    """A FAT volume of kib KiB made apart and put into path at offset."""
    part = path + ".part"
    mkfs(part, "-C", *options, kib=kib)
    mtools("mmd", "-i", part, "::DOS")
    put(part, "CONFIG.SYS", CONFIG)
    with open(part, "rb") as src, open(path, "r+b" if os.path.exists(path) else "wb") as f:
        f.seek(offset)
        shutil.copyfileobj(src, f)
    os.remove(part)


def logical_disk(path):
    """Primary #1 not FAT, an extended partition holding logical #5 and #6."""
    mib = 2048
    with open(path, "wb") as f:
        f.truncate(40 << 20)
        f.write(mbr_table([(0x83, mib, mib), (0x05, 2 * mib, 36 * mib)]))
        # The first logical partition's record, then the next one's.
        f.seek(2 * mib * 512)
        f.write(mbr_table([(0x06, mib, 16 * mib), (0x05, 17 * mib, 18 * mib)]))
        f.seek(19 * mib * 512)
        f.write(mbr_table([(0x06, mib, 16 * mib)]))
    fat_at(path, 3 * mib * 512, "-F", "16", kib=16 << 10)
    fat_at(path, 20 * mib * 512, "-F", "16", kib=16 << 10)
    return {5: 3 << 20, 6: 20 << 20}


def gpt_two(path):
    gpt_disk(path, [(2048, 2048 + 16 * 2048 - 1), (34816, 34816 + 16 * 2048 - 1)],
             size_mib=40)
    fat_at(path, 2048 * 512, "-F", "16", kib=16 << 10)
    fat_at(path, 34816 * 512, "-F", "16", kib=16 << 10)
    return {1: 1 << 20, 2: 17 << 20}


def sectors_4k(path):
    with open(path, "wb") as f:
        f.truncate(80 << 20)
        f.write(mbr_table([(0x06, 256, 64 * 256)], 4096))
    fat_at(path, 1 << 20, "-S", "4096", "-F", "16", kib=64 << 10)
    return {1: 1 << 20}


def gpt_4k(path):
    gpt_disk(path, [(256, 256 + 64 * 256 - 1)], sector=4096, size_mib=80)
    fat_at(path, 1 << 20, "-S", "4096", "-F", "16", kib=64 << 10)
    return {1: 1 << 20}


def fat32_few_clusters(path):
    """FAT32 cut to 58,708 clusters, which mtools cannot read: a FAT32 one
    made and filled, then its count of sectors (and the backup boot sector
    and the free count) made smaller."""
    fat_at(path, 0, "-F", "32", "-s", "1", kib=40 << 10)
    f = Fat(path)
    for boot_at in (0, 6 * 512):
        f.write(boot_at + 32, struct.pack("<I", 60000))
    f = Fat(path)
    used = sum(1 for n in range(2, f.clusters + 2) if f.get(n))
    f.write(512 + 488, struct.pack("<I", f.clusters - used))
    return {0: 0}


def fat32_unmirrored(path):
    fat_at(path, 0, "-F", "32", "-s", "1", kib=40 << 10)
    for boot_at in (0, 6 * 512):
        Fat(path).write(boot_at + 40, struct.pack("<H", 0x80))  # FAT 0 alone in use
    return {0: 0}


TAKEN = [
    # (name, make, the drive's suffix, the partition edited, the others)
    ("logical partition #6", logical_disk, "#6", 6, [5]),
    ("logical partition by default", logical_disk, "", 5, [6]),
    ("GPT entry #2", gpt_two, "#2", 2, [1]),
    ("GPT by default", gpt_two, "", 1, [2]),
    ("4096-byte sectors", sectors_4k, "", 1, []),
    ("GPT of 4096-byte sectors", gpt_4k, "", 1, []),
    ("FAT32 of 16,000 clusters", fat32_few_clusters, "", 0, []),
    ("FAT32 with mirroring off", fat32_unmirrored, "", 0, []),
]


def taken(morv, top):
    problems = []
    for name, make, suffix, edited, others in TAKEN:
        path = os.path.join(top, "disk.img")
        offsets = make(path)
        if name == "FAT32 with mirroring off":
            f = Fat(path)
            second_fat = f.read(f.fat_at + f.fat_bytes, f.fat_bytes)
        done = run(morv, top, {"C": path + suffix})
        if done.returncode != 0 or done.stdout != BANNER + backed_up(b"c:\\config.sys", 0):
            problems.append("%s: exit %d, %r %r" % (name, done.returncode, done.stdout,
                                                      done.stderr))
        for n in [edited] + others:
            at = "%s@@%d" % (path, offsets[n])
            wanted = EDITED if n == edited else CONFIG
            if make is fat32_few_clusters:
                got = Fat(path).file("CONFIG  SYS")
            else:
                got = get(at, "CONFIG.SYS")
            if got != wanted:
                problems.append("%s: partition %d holds %r" % (name, n, got))
        if name == "FAT32 with mirroring off":
            # fsck.fat compares every copy whatever the flag says.
            f = Fat(path)
            if f.read(f.fat_at + f.fat_bytes, f.fat_bytes) != second_fat:
                problems.append(name + ": the FAT not in use was written")
        else:
            problem = fsck(path, offsets[edited])
            if problem:
                problems.append("%s: fsck.fat: %s" % (name, problem))
        os.remove(path)
    return problems


def one_disk_two_letters(morv, top):
    """Two partitions of one disk as C and D, one image as C and D, and C
    through a link: one opening, never a wait for itself."""
    problems = []
    path = os.path.join(top, "two.img")
    offsets = logical_disk(path)
    job = (b"~c:\\config.sys~\nfiles=20 ^ files=40\n"
           b"~d:\\config.sys~\nfiles=20 ^ files=40\n#end\n")
    done = run(morv, top, {"C": path + "#5", "D": path + "#6"}, job, timeout=20)
    expect_done(problems, "two partitions", done)
    for n in (5, 6):
        if get("%s@@%d" % (path, offsets[n]), "CONFIG.SYS") != EDITED:
            problems.append("two partitions: #%d not edited" % n)
    floppy = os.path.join(top, "a.img")
    mkfs(floppy, "-C", kib=1440)
    mtools("mmd", "-i", floppy, "::DOS")
    put(floppy, "CONFIG.SYS", CONFIG)
    put(floppy, "AUTOEXEC.BAT", AUTOEXEC)
    os.symlink("a.img", os.path.join(top, "link.img"))
    job = b"~c:\\config.sys~\nfiles=20 ^ files=40\n~d:\\autoexec.bat~\nmouse.com ^\n#end\n"
    done = run(morv, top, {"C": floppy, "D": os.path.join(top, "link.img")}, job, timeout=20)
    expect_done(problems, "one image twice", done)
    if get(floppy, "CONFIG.SYS") != EDITED or get(floppy, "AUTOEXEC.BAT") != b"@ECHO OFF\r\n":
        problems.append("one image twice: not both edited")
    problem = fsck(floppy)
    if problem:
        problems.append("one image twice: fsck.fat: " + problem)
    return problems


def expect_done(problems, name, done):
    if done.returncode != 0 or done.stderr:
        problems.append("%s: exit %d, %r" % (name, done.returncode, done.stderr))


# --- images another program holds, images the user may not write ----------

def floppy_with_config(top):
    path = os.path.join(top, "a.img")
    mkfs(path, "-C", kib=1440)
    mtools("mmd", "-i", path, "::DOS")
    put(path, "CONFIG.SYS", CONFIG)
    return path


IN_USE = (b"Unable to open file for backup.: the drive's image is in use by another "
          b"program (an emulator or virtual machine that runs from it?)\n")


def held_by(path, how):
    """A process that holds the image as QEMU does: QEMU itself, or one that
    holds a lock on its bytes as QEMU's are held (open file description
    locks)."""
    if how == "qemu":
        holder = subprocess.Popen(
            ["qemu-system-x86_64", "-display", "none", "-S", "-monitor", "none",
             "-serial", "none", "-drive", "file=%s,format=raw,if=floppy" % path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not locked(path):
            time.sleep(0.05)
        return holder
    code = ("import fcntl, struct, sys, time\n"
            "f = open(sys.argv[1], 'rb')\n"
            "fcntl.fcntl(f, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_RDLCK, 0, 100, 1, 0))\n"
            "print('held', flush=True)\n"
            "time.sleep(60)\n")
    holder = subprocess.Popen([sys.executable, "-c", code, path], stdout=subprocess.PIPE)
    holder.stdout.readline()
    return holder


def locked(path):
    with open(path, "r+b") as f:
        try:
            fcntl.fcntl(f, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
        except OSError:
            return True
    return False


def held_images(morv, top):
    problems = []
    kinds = ["lock"] + (["qemu"] if shutil.which("qemu-system-x86_64") else [])
    for how in kinds:
        path = floppy_with_config(top)
        before = sha(path)
        holder = held_by(path, how)
        try:
            started = time.monotonic()
            preview = run(morv, top, {"C": path}, args=["-n"], timeout=20)
            if preview.returncode != 1 or not preview.stderr.endswith(IN_USE):
                problems.append("%s: preview exit %d, %r" % (how, preview.returncode,
                                                            preview.stderr))
            try:
                run(morv, top, {"C": path}, timeout=1.5)
                problems.append(how + ": the run did not wait")
            except subprocess.TimeoutExpired as waited:
                if waited.stderr != waiting_for(path):
                    problems.append("%s: the run said %r" % (how, waited.stderr))
            if time.monotonic() - started > 15:
                problems.append(how + ": the preview waited")
        finally:
            holder.kill()
            holder.wait()
        if sha(path) != before:
            problems.append(how + ": the image changed")
        os.remove(path)
    return problems


def unwritable(morv, top):
    """The preview foresees the run's failure on an image it may not write."""
    problems = []
    path = floppy_with_config(top)
    os.chmod(path, 0o444)
    user = None
    if os.geteuid() == 0:
        if not shutil.which("setpriv"):
            return []
        user = 65534  # nobody, who may read the image and the job only
        os.chmod(top, 0o755)
    done = run(morv, top, {"C": path}, user=user)
    preview = run(morv, top, {"C": path}, args=["-n"], user=user)
    if done.returncode == 0:
        problems.append("the run wrote a read-only image")
    if preview.returncode != done.returncode or preview.stderr != done.stderr:
        problems.append("preview exit %d %r, run exit %d %r" % (
            preview.returncode, preview.stderr, done.returncode, done.stderr))
    return problems


def full_image(morv, top):
    """A full image says so where the backup directory cannot be made,
    and is left as it was."""
    path = floppy_with_config(top)
    listing = mtools("mdir", "-i", path, "::").decode()
    free_line = [line for line in listing.splitlines() if "bytes free" in line][-1]
    room = int(free_line.split("bytes free")[0].replace(" ", "").replace(",", ""))
    put(path, "FILLER.BIN", bytes(room))
    before = sha(path)
    done = run(morv, top, {"C": path})
    problems = []
    if done.returncode != 1 or done.stderr != (b"Unable to open file for backup.: "
                                               b"No space left on device\n"):
        problems.append("exit %d, %r" % (done.returncode, done.stderr))
    if sha(path) != before:
        problems.append("the image changed")
    return problems


CASES = [refused_damage, second_drive_refused, refused_formats, taken, one_disk_two_letters, held_images, unwritable,
         full_image]


def main():
    morv = os.path.abspath(sys.argv[1])
    tally = Tally()
    for case in CASES:
        top = tempfile.mkdtemp(prefix="morv-cases-")
        try:
            problems = case(morv, top)
        except subprocess.TimeoutExpired as timeout:
            problems = ["%s did not end within %g s" % (" ".join(timeout.cmd), timeout.timeout)]
        finally:
            shutil.rmtree(top, ignore_errors=True)
        tally.record(case.__name__, problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
