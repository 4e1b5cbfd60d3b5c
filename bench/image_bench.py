#!/usr/bin/env python3
"""One edit line on an image drive against the same on a directory drive.

    bench/image_bench.py --morv MORV --work DIR [--smoke]

Drive C is a directory, a 64 MB FAT32 image, a 2 GB FAT32 image of 20,000
files (in 20 directories) and a 32 GB FAT32 image of one sector per cluster
(sparse files made by mkfs.fat), each holding the same CONFIG.SYS and the
backup directory. The job replaces one line of CONFIG.SYS by the same line,
so every run makes the whole backup copy and rewrite again on the same
bytes. Runs are interleaved in rounds; the table gives each drive's median
wall time and the peak resident size. Before its first change a run checks
the whole volume (one read of the FAT and of the directories), then touches
the sectors it needs. Last, the 32 GB image with a loop in CONFIG.SYS's
chain: the time and memory of the refusal.

Where qemu-img and qemu-nbd are installed, the 2 GB image is also drive C as
a virtual machine's disk: qcow2, VDI and VHDX (`qemu-img convert`), each run
starting its qemu-nbd. time(1)'s peak is then the larger of morv's and its
qemu-nbd's; a round of runs of its own (not timed: sampling slows them)
gives morv's own peak, its anonymous (heap and stack) part, and qemu-nbd's.

With --smoke, the images are small and the 32 GB one is left out."""

import argparse
import os
import shutil
import struct
import subprocess
import time

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
CONFIG = b"".join(b"DEVICE=C:\\DOS\\DRIVER%03d.SYS\r\n" % n for n in range(200)) + \
    b"FILES=40\r\nBUFFERS=20\r\n"
JOB = b"~c:\\config.sys~\nfiles=40 ^ files=40\n#end\n"


def fat32_image(path, mib, files=0, options=()):
    with open(path, "wb") as f:
        f.truncate(mib << 20)
    subprocess.run(["mkfs.fat", "-F", "32"] + list(options) + [path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    src = path + ".config"
    with open(src, "wb") as f:
        f.write(CONFIG)
    for args in (["mmd", "-i", path, "::DOS"], ["mcopy", "-i", path, src, "::CONFIG.SYS"]):
        subprocess.run(args, check=True, env=MTOOLS_ENV)
    os.remove(src)
    # Files of a few hundred bytes, a thousand a directory.
    if files:
        many = path + ".files"
        os.makedirs(many)
        names = []
        for n in range(min(files, 1000)):
            names.append(os.path.join(many, "F%05d.TXT" % n))
            with open(names[-1], "wb") as f:
                f.write(b"line of file %d\r\n" % n * 20)
        for d in range((files + 999) // 1000):
            subprocess.run(["mmd", "-i", path, "::D%02d" % d], check=True, env=MTOOLS_ENV)
            subprocess.run(["mcopy", "-i", path] + names + ["::D%02d/" % d], check=True,
                           env=MTOOLS_ENV)
        shutil.rmtree(many)


def add_loop(path):
    """CONFIG.SYS's last cluster made to lead back to its first."""
    with open(path, "r+b") as f:
        boot = f.read(512)
        sector, spc = struct.unpack_from("<H", boot, 11)[0], boot[13]
        reserved, fats = struct.unpack_from("<H", boot, 14)[0], boot[16]
        fat_sectors, root = struct.unpack_from("<I", boot, 36)[0], struct.unpack_from("<I", boot, 44)[0]
        fat_at = reserved * sector
        data_at = fat_at + fats * fat_sectors * sector
        f.seek(data_at + (root - 2) * spc * sector)
        directory = f.read(spc * sector * 4)
        at = directory.index(b"CONFIG  SYS")
        first = struct.unpack_from("<H", directory, at + 26)[0] | \
            struct.unpack_from("<H", directory, at + 20)[0] << 16
        c = first
        while True:
            f.seek(fat_at + 4 * c)
            nxt = struct.unpack("<I", f.read(4))[0] & 0x0FFFFFFF
            if nxt >= 0x0FFFFFF8:
                break
            c = nxt
        for k in range(fats):
            f.seek(fat_at + k * fat_sectors * sector + 4 * c)
            f.write(struct.pack("<I", first))


def directory_drive(path):
    os.makedirs(os.path.join(path, "dos"))
    with open(os.path.join(path, "config.sys"), "wb") as f:
        f.write(CONFIG)


def timed(morv, work, drive, status=0):
    env = {k: v for k, v in os.environ.items() if not k.startswith("MORV_")}
    env["MORV_DRIVE_C"] = drive
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", morv, "job.fmt"], cwd=work, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != status:
        raise SystemExit("morv failed on %s: %s" % (drive, done.stderr.decode()))
    return elapsed, int(done.stderr.split()[-1])


def status_sizes(pid):
    """(peak resident KB so far, anonymous resident KB now) of a process;
    zeros once it is gone."""
    found = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key = line.split(":")[0]
                if key in ("VmHWM", "RssAnon"):
                    found[key] = int(line.split()[1])
    except OSError:
        pass
    return found.get("VmHWM", 0), found.get("RssAnon", 0)


def sampled(morv, work, drive):
    """morv's own peak resident KB, its largest anonymous part, and the
    peak of the programs it starts (qemu-nbd), sampled until it ends."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("MORV_")}
    env["MORV_DRIVE_C"] = drive
    process = subprocess.Popen([morv, "job.fmt"], cwd=work, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    own = anon = child = 0
    while process.poll() is None:
        peak, now = status_sizes(process.pid)
        own, anon = max(own, peak), max(anon, now)
        try:
            with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            children = []
        for pid in children:
            child = max(child, status_sizes(pid)[0])
        time.sleep(0.0005)
    return own, anon, child


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morv", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--smoke", action="store_true")
    args = ap.parse_args()
    args.morv = os.path.abspath(args.morv)
    work = os.path.join(os.path.abspath(args.work), "image")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, "job.fmt"), "wb") as f:
        f.write(JOB)
    drives = [("directory drive", os.path.join(work, "c"))]
    directory_drive(drives[0][1])
    images = [("FAT32 64 MB", 64, 0, ()),
              ("FAT32 2 GB, 20,000 files", 2048, 20000, ())]
    if args.smoke:
        images = [("FAT32 64 MB", 64, 0, ()), ("FAT32 64 MB, 2,000 files", 64, 2000, ())]
    else:
        images.append(("FAT32 32 GB, 512 B/cl", 32 << 10, 0, ("-s", "1")))
    for n, (name, mib, files, options) in enumerate(images):
        path = os.path.join(work, "%d.img" % n)
        fat32_image(path, mib, files, options)
        drives.append((name, path))
    if shutil.which("qemu-img") and shutil.which("qemu-nbd"):
        source_name, source = drives[2]
        for fmt in ("qcow2", "VDI", "VHDX"):
            path = os.path.join(work, "vm." + fmt.lower())
            subprocess.run(["qemu-img", "convert", "-f", "raw", "-O", fmt.lower(), source, path],
                           check=True)
            drives.append((fmt + source_name[5:], path))
    rounds = 1 if args.smoke else int(os.environ.get("ROUNDS", 9))
    samples = {name: [] for name, _ in drives}
    peaks = {}
    for _ in range(rounds):
        for name, drive in drives:
            elapsed, peak = timed(args.morv, work, drive)
            samples[name].append(elapsed)
            peaks[name] = max(peaks.get(name, 0), peak)
    lines = ["drive C                      median ms   peak KB   morv KB   anon KB   qemu-nbd KB"]
    for name, drive in drives:
        ordered = sorted(samples[name])
        lines.append("%-27s %10.1f %9d %9d %9d %13d" % (
            (name, ordered[len(ordered) // 2] * 1000, peaks[name]) +
            sampled(args.morv, work, drive)))
    if not args.smoke:
        name, path = drives[3]
        add_loop(path)
        refusals = [timed(args.morv, work, path, status=1) for _ in range(rounds)]
        ordered = sorted(r[0] for r in refusals)
        lines.append("%-27s %10.1f %9d" % ("  the same, a loop: refused",
                                           ordered[len(ordered) // 2] * 1000,
                                           max(r[1] for r in refusals)))
    table = "\n".join(lines) + "\n"
    print(table, end="")
    with open(os.path.join(args.work, "image_results.txt"), "w") as f:
        f.write(table)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
