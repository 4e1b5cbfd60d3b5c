#!/usr/bin/env python3
"""One edit line on an image drive against the same on a directory drive.

    bench/image_bench.py --morv MORV --work DIR [--smoke]

Drive C is a directory, a 64 MB FAT32 image and a 2 GB FAT32 image (sparse
files made by mkfs.fat), each holding the same CONFIG.SYS and the backup
directory, and where qemu-img and qemu-nbd are installed the 2 GB image as
a virtual machine's disk: qcow2, VDI and VHDX (`qemu-img convert`), each
run starting its qemu-nbd. The job replaces one line of CONFIG.SYS by the same line, so
every run makes the whole backup copy and rewrite again on the same bytes.
Runs are interleaved in rounds; the table gives each drive's median wall
time, the peak resident size of morv itself, and that of morv with the
programs it waited for (qemu-nbd). A run's cost should not grow with the
image: it touches the sectors it needs, never the whole image."""

import argparse
import os
import shutil
import subprocess
import time

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
CONFIG = b"".join(b"DEVICE=C:\\DOS\\DRIVER%03d.SYS\r\n" % n for n in range(200)) + \
    b"FILES=40\r\nBUFFERS=20\r\n"
JOB = b"~c:\\config.sys~\nfiles=40 ^ files=40\n#end\n"


def fat32_image(path, mib):
    with open(path, "wb") as f:
        f.truncate(mib << 20)
    subprocess.run(["mkfs.fat", "-F", "32", path], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    src = path + ".config"
    with open(src, "wb") as f:
        f.write(CONFIG)
    for args in (["mmd", "-i", path, "::DOS"], ["mcopy", "-i", path, src, "::CONFIG.SYS"]):
        subprocess.run(args, check=True, env=MTOOLS_ENV)
    os.remove(src)


def directory_drive(path):
    os.makedirs(os.path.join(path, "dos"))
    with open(os.path.join(path, "config.sys"), "wb") as f:
        f.write(CONFIG)


def own_sizes(pid):
    """The process's peak resident size so far and its anonymous (heap and
    stack) resident size now, in KB; zeros once it is gone."""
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


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


def timed(morv, work, drive, sample):
    """Wall time; with sample, morv's own peak resident size and its
    anonymous part, and the peak of the programs it starts (qemu-nbd),
    sampled until it ends (a peak only grows; the sampling slows the run,
    so a sampled run is not timed)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("MORV_")}
    env["MORV_DRIVE_C"] = drive
    start = time.perf_counter()
    process = subprocess.Popen([morv, "job.fmt"], cwd=work, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    own = anon = child = 0
    while sample:
        pid, status = os.waitpid(process.pid, os.WNOHANG)
        if pid:
            break
        peak, now = own_sizes(process.pid)
        own, anon = max(own, peak), max(anon, now)
        for other in children_of(process.pid):
            child = max(child, own_sizes(other)[0])
        time.sleep(0.0005)
    if not sample:
        pid, status = os.waitpid(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit("morv failed on %s: status %d" % (drive, process.returncode))
    return elapsed, (own, anon, child)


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
    for name, mib in (("FAT32 64 MB", 64), ("FAT32 2 GB", 64 if args.smoke else 2048)):
        path = os.path.join(work, name.split()[1].lower() + ".img")
        fat32_image(path, mib)
        drives.append((name, path))
    if shutil.which("qemu-img") and shutil.which("qemu-nbd"):
        for name, fmt in (("qcow2 2 GB", "qcow2"), ("VDI 2 GB", "vdi"), ("VHDX 2 GB", "vhdx")):
            path = os.path.join(work, "2gb." + fmt)
            subprocess.run(["qemu-img", "convert", "-f", "raw", "-O", fmt, drives[2][1], path],
                           check=True)
            drives.append((name, path))
    rounds = 1 if args.smoke else int(os.environ.get("ROUNDS", 9))
    samples = {name: [] for name, _ in drives}
    peaks = {}
    for n in range(rounds + 1):
        for name, drive in drives:
            elapsed, sizes = timed(args.morv, work, drive, n == rounds)
            if n < rounds:
                samples[name].append(elapsed)
            peaks[name] = tuple(max(a, b) for a, b in zip(peaks.get(name, sizes), sizes))
    lines = ["drive C             median ms   peak KB   of it anon KB   qemu-nbd KB"]
    for name, _ in drives:
        ordered = sorted(samples[name])
        lines.append("%-18s %10.1f %9d %15d %13d" % (
            (name, ordered[len(ordered) // 2] * 1000) + peaks[name]))
    table = "\n".join(lines) + "\n"
    print(table, end="")
    with open(os.path.join(args.work, "image_results.txt"), "w") as f:
        f.write(table)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
