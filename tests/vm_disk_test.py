#!/usr/bin/env python3
"""Virtual machine disks as drives, through qemu-nbd.

One table of formats: a FAT16 disk made raw by mkfs.fat and mtools, turned
into the format by `qemu-img convert`, edited by a job as drive C, turned
back into a raw disk and read by mtools and `fsck.fat -n`; `qemu-img check`
finds the image clean. Then: backing files inside the image's folder and
out of it, refusals (a broken image, no qemu-nbd), kills of morv and of
qemu-nbd (the target old or new afterwards, fsck.fat and qemu-img check
clean), and a running QEMU on the image.

Usage: vm_disk_test.py MORV MORV_POWER_CUT_BUILD"""

import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_test import (BANNER, CONFIG, EDITED, JOB, backed_up, expect, fsck, get,  # noqa: E402
                        mbr, mkfs, mtools, put)
from support import drive_env  # noqa: E402
from tally import Tally  # noqa: E402

# (name, qemu-img's format, options of its convert, the drive's suffix)
FORMATS = [
    ("qcow2", "qcow2", [], ""),
    ("QED", "qed", [], ""),
    ("VDI", "vdi", [], "#1"),
    ("VMDK sparse", "vmdk", [], ""),
    ("VMDK flat", "vmdk", ["-o", "subformat=monolithicFlat"], ""),
    ("VHDX", "vhdx", [], ""),
    ("dynamic VHD", "vpc", [], ""),
    ("Parallels", "parallels", [], ""),
]
# A target that takes a run a while.
BIG = b"".join(b"SET VAR%06d=VALUE\r\n" % n for n in range(60000)) + CONFIG
BIG_EDITED = BIG.replace(CONFIG, EDITED)
SETTLE = b"~c:\\nothere.txt~\nx ^\n#end\n"  # opens the image, changes nothing
IN_DISK = 1 << 20  # where the FAT partition begins


def raw_disk(path):
    """A FAT16 disk behind an MBR, with C:\\DOS and CONFIG.SYS."""
    mbr(path, [(0x06, 1, 31)], 32)
    mkfs(path, "-F", "16", offset=2048, kib=31 << 10)
    mtools("mmd", "-i", path + "@@1M", "::DOS")
    put(path + "@@1M", "CONFIG.SYS", CONFIG)


def qemu_img(*args):
    return subprocess.run(["qemu-img"] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)


def convert(source, source_format, target, target_format, options=()):
    subprocess.run(["qemu-img", "convert", "-f", source_format, "-O", target_format] +
                   list(options) + [source, target], check=True)


def check_clean(path, fmt):
    """What qemu-img check finds amiss: leaked clusters (status 3) are what
    a kill may leave, anything else is a fault; a format it cannot check is
    left at that."""
    done = qemu_img("check", "-f", fmt, path)
    if done.returncode in (0, 3) or b"does not support checks" in done.stdout:
        return None
    return done.stdout.decode(errors="replace")


def read_back(top, path, fmt):
    """The image as a raw disk, its fsck.fat and qemu-img check findings."""
    raw = os.path.join(top, "back.img")
    convert(path, fmt, raw, "raw")
    problems = [p for p in (fsck(raw, IN_DISK), check_clean(path, fmt)) if p]
    return raw, problems


def run(top, drive_c, job=JOB, path=None, morv=None, extra=None, wait=False, options=()):
    with open(os.path.join(top, "job.fmt"), "wb") as f:
        f.write(job)
    env = drive_env({"C": drive_c}, **(extra or {}))
    if path is not None:
        env["PATH"] = path
    command = [morv or MORV] + list(options) + ["job.fmt"]
    if wait:
        return subprocess.Popen(command, cwd=top, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    return subprocess.run(command, cwd=top, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)


def every_format(top):
    problems = []
    raw = os.path.join(top, "disk.img")
    raw_disk(raw)
    for name, fmt, options, suffix in FORMATS:
        path = os.path.join(top, "disk." + fmt)
        convert(raw, "raw", path, fmt, options)
        done = run(top, path + suffix)
        expect(problems, name + " stdout", done.stdout, BANNER + backed_up(b"c:\\config.sys", 0))
        expect(problems, name + " stderr", done.stderr, b"")
        expect(problems, name + " status", done.returncode, 0)
        back, found = read_back(top, path, fmt)
        problems += ["%s: %s" % (name, p) for p in found]
        expect(problems, name + " target", get(back + "@@1M", "CONFIG.SYS"), EDITED)
        expect(problems, name + " backup", get(back + "@@1M", "DOS/BACKUP/BACKUP0"), CONFIG)
        expect(problems, name + " no journal", os.path.exists(path + ".morv-journal"), False)
        for f in os.listdir(top):
            if f.startswith("disk.") and f != "disk.img":
                os.remove(os.path.join(top, f))
    return problems


def digest(path):
    with open(path, "rb") as f:
        return hash(f.read())


def backing_files(top):
    """A backing file in the image's folder is read and left as it was; one
    out of it (or a VMDK extent out of it) is refused with its name."""
    problems = []
    raw = os.path.join(top, "disk.img")
    raw_disk(raw)
    inside = os.path.join(top, "vm")
    os.mkdir(inside)
    base = os.path.join(inside, "base.qcow2")
    convert(raw, "raw", base, "qcow2")
    top_image = os.path.join(inside, "top.qcow2")
    qemu_img("create", "-q", "-f", "qcow2", "-b", "base.qcow2", "-F", "qcow2", top_image)
    before = digest(base)
    done = run(top, top_image)
    expect(problems, "inside status", done.returncode, 0)
    expect(problems, "inside stderr", done.stderr, b"")
    expect(problems, "base untouched", digest(base) == before, True)
    back, found = read_back(top, top_image, "qcow2")
    problems += ["inside: " + p for p in found]
    expect(problems, "inside target", get(back + "@@1M", "CONFIG.SYS"), EDITED)

    outside = os.path.join(top, "out")
    os.mkdir(outside)
    far = os.path.join(outside, "far.qcow2")
    qemu_img("create", "-q", "-f", "qcow2", "-b", "../vm/base.qcow2", "-F", "qcow2", far)
    flat = os.path.join(outside, "flat.vmdk")
    convert(raw, "raw", flat, "vmdk", ["-o", "subformat=monolithicFlat"])
    with open(flat, "rb") as f:
        descriptor = f.read()
    os.rename(os.path.join(outside, "flat-flat.vmdk"), os.path.join(top, "flat-flat.vmdk"))
    with open(flat, "wb") as f:
        f.write(descriptor.replace(b'"flat-flat.vmdk"', b'"../flat-flat.vmdk"'))
    cases = [(far, b"a backing file outside its folder: ../vm/base.qcow2"),
             # qemu-img names an extent by the path it would open
             (flat, b"an extent file outside its folder: " +
              os.path.join(outside, "../flat-flat.vmdk").encode())]
    for path, text in cases:
        before = digest(path), digest(base)
        done = run(top, path)
        expect(problems, "refused " + path, done.stderr,
               b"Unable to open file for backup.: the drive's image has " + text + b"\n")
        expect(problems, "refused status", done.returncode, 1)
        expect(problems, "refused untouched", (digest(path), digest(base)) == before, True)
    return problems


def refusals(top):
    """A broken image is refused by what qemu-nbd says, untouched; without
    qemu-nbd, the message says what to install; libnbd that cannot be
    loaded for want of memory is no missing library."""
    problems = []
    broken = os.path.join(top, "broken.vhd")
    data = b"conectix" + bytes(1024)
    with open(broken, "wb") as f:
        f.write(data)
    done = run(top, broken)
    expect(problems, "broken", done.stderr.startswith(
        b"Unable to open file for backup.: qemu-nbd could not open the drive's dynamic VHD "
        b"image: "), True)
    expect(problems, "broken status", done.returncode, 1)
    with open(broken, "rb") as f:
        expect(problems, "broken untouched", f.read(), data)

    image = os.path.join(top, "disk.qcow2")
    raw = os.path.join(top, "disk.img")
    raw_disk(raw)
    convert(raw, "raw", image, "qcow2")
    done = run(top, image, path="/nonexistent")
    expect(problems, "no qemu-nbd", done.stderr,
           b"Unable to open file for backup.: the drive's image is a qcow2 image, which needs "
           b"qemu-nbd and qemu-img: install qemu-utils\n")
    expect(problems, "no qemu-nbd status", done.returncode, 1)

    # libnbd installed, and no room to map it: the loader's reason, never
    # a library to install. The limits step up from one morv barely starts
    # in to one it loads libnbd in.
    if not os.environ.get("MORV_SANITIZED"):
        said = []
        for mib in range(16, 257, 8):
            def limit(mib=mib):
                resource.setrlimit(resource.RLIMIT_AS, (mib << 20, mib << 20))
            env = drive_env({"C": image})
            with open(os.path.join(top, "job.fmt"), "wb") as f:
                f.write(JOB)
            done = subprocess.run([MORV, "job.fmt"], cwd=top, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                  preexec_fn=limit, timeout=60)
            said.append(done.stderr)
            if done.returncode == 0:
                break
        expect(problems, "libnbd that cannot be mapped: told to install it",
               any(b"install libnbd0" in e for e in said), False)
        expect(problems, "libnbd that cannot be mapped: the loader's reason",
               any(b"which needs libnbd.so.0, and it could not be loaded: " in e for e in said),
               True)
    return problems


# Where the system's libraries are, hidden by a mount of its own for the
# run of a morv that starts from copies of the libraries it links.
LIBRARY_DIRS = ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu")


def missing_libnbd(top):
    """A system without libnbd: a virtual machine disk is refused with what
    to install. morv starts from copies of the libraries it links, by the
    dynamic loader's own copy, with the system's library folders hidden in
    a mount namespace."""
    linked = subprocess.run(["ldd", MORV], stdout=subprocess.PIPE, check=True).stdout.decode()
    copies = os.path.join(top, "libs")
    os.mkdir(copies)
    loader = None
    for line in linked.splitlines():
        path = line.split("=>")[-1].split("(")[0].strip()
        if not path.startswith("/"):
            continue
        shutil.copy(path, copies)
        if "/ld-linux" in path:
            loader = os.path.join(copies, os.path.basename(path))
    hidden = sorted({os.path.realpath(d) for d in LIBRARY_DIRS if os.path.isdir(d)})
    if not loader or not hidden:
        raise Skip("no dynamic loader, or no system library folder to hide, found by ldd")
    probe = os.path.join(top, "probe")
    os.mkdir(probe)
    if subprocess.run(["unshare", "-m", "mount", "-t", "tmpfs", "none", probe],
                      stderr=subprocess.DEVNULL).returncode != 0:
        raise Skip("no mount namespace to hide the system's libraries in (unshare -m)")
    image = fresh_qcow2(top)
    with open(os.path.join(top, "job.fmt"), "wb") as f:
        f.write(JOB)
    mounts = "".join("mount -t tmpfs none %s && " % d for d in hidden)
    script = mounts + 'exec "$@"'
    done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", loader, "--inhibit-cache",
                           "--library-path", copies, MORV, "job.fmt"],
                          cwd=top, env=drive_env({"C": image}), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
    problems = []
    expect(problems, "stderr", done.stderr,
           b"Unable to open file for backup.: the drive's image is a qcow2 image, which needs "
           b"libnbd.so.0: install libnbd0\n")
    expect(problems, "status", done.returncode, 1)
    return problems


def previews(top):
    """A preview, its undo and a preview with a report serve the image
    through qemu-nbd --read-only and leave it as it was; a run serves it
    for writing. A qemu-nbd of our own on PATH writes down how it was
    started and runs the real one."""
    problems = []
    log = os.path.join(top, "qemu-nbd.log")
    tools = os.path.join(top, "tools")
    os.mkdir(tools)
    wrapper = os.path.join(tools, "qemu-nbd")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\necho "$*" >> "%s"\nexec "%s" "$@"\n' % (log, shutil.which("qemu-nbd")))
    os.chmod(wrapper, 0o755)
    path = tools + os.pathsep + os.environ.get("PATH", os.defpath)
    image = fresh_qcow2(top)
    # (what, options, a preview)
    for what, options, preview in [("preview", ["-n"], True),
                                   ("reported preview", ["-n", "--report=report.json"], True),
                                   ("run", [], False),
                                   ("undo preview", ["-n", "--undo"], True)]:
        if os.path.exists(log):
            os.remove(log)
        before = digest(image)
        done = run(top, image, path=path, options=options)
        expect(problems, what + " status", done.returncode, 0)
        expect(problems, what + " stderr", done.stderr, b"")
        with open(log) as f:
            started = f.read().splitlines()
        expect(problems, what + " qemu-nbd started", len(started) > 0, True)
        for line in started:
            expect(problems, what + " read-only", "--read-only" in line.split(), preview)
        if preview:
            expect(problems, what + " image untouched", digest(image), before)
    back, found = read_back(top, image, "qcow2")
    problems += found
    expect(problems, "target after the run", get(back + "@@1M", "CONFIG.SYS"), EDITED)
    return problems


def old_or_new(top, image, what):
    """After a settling run: the target is old or new, the image whole."""
    problems = []
    # The qemu-nbd of a run just killed may hold the image a moment longer:
    # the settling run, which only reads first, is then told it is in use.
    deadline = time.monotonic() + 10
    done = run(top, image, SETTLE)
    while b"is in use" in done.stderr and time.monotonic() < deadline:
        time.sleep(0.1)
        done = run(top, image, SETTLE)
    if done.returncode not in (0, 1) or b"nothere" not in done.stdout + done.stderr:
        problems.append("%s: settling run: %r %r" % (what, done.returncode, done.stderr))
    back, found = read_back(top, image, "qcow2")
    problems += ["%s: %s" % (what, p) for p in found]
    target = get(back + "@@1M", "CONFIG.SYS")
    if target not in (CONFIG, EDITED):
        problems.append("%s: target %r" % (what, target))
    return problems


def fresh_qcow2(top, config=CONFIG):
    raw, image = os.path.join(top, "disk.img"), os.path.join(top, "disk.qcow2")
    for path in (image, image + ".morv-journal"):
        if os.path.exists(path):
            os.remove(path)
    raw_disk(raw)
    if config != CONFIG:
        put(raw + "@@1M", "CONFIG.SYS", config)
    convert(raw, "raw", image, "qcow2")
    return image


def kills_at_every_write(top):
    """morv ended at each write, flush and journal call of a reference run
    on a qcow2, all it wrote before taken by qemu-nbd (keep), or what was
    not flushed lost as qemu-nbd killed would lose it (lose)."""
    problems = []
    image = fresh_qcow2(top)
    done = run(top, image, morv=POWER_CUT, extra={"MORV_POWER_CUT": "count"})
    points = int(done.stderr.split(b"power-cut points: ")[-1])
    if points < 5:
        problems.append("only %d points: %r" % (points, done.stderr))
    for how in ("keep", "lose"):
        for k in range(1, points + 1):
            image = fresh_qcow2(top)
            done = run(top, image, morv=POWER_CUT, extra={"MORV_POWER_CUT": "%d:%s" % (k, how)})
            expect(problems, "cut %d:%s status" % (k, how), done.returncode, 99)
            problems += old_or_new(top, image, "cut %d:%s" % (k, how))
    return problems


def children_named(pid, name):
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid and comm == name:
            found.append(int(entry))
    return found


def servers_left(image, seconds=5):
    """qemu-nbd processes still alive on image after seconds, killed (a run
    that ends, however it ends, ends its qemu-nbd)."""
    deadline = time.monotonic() + seconds
    while True:
        alive = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    args = f.read().split(b"\0")
                with open("/proc/%s/stat" % entry) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if state != "Z" and args[0].endswith(b"qemu-nbd") and image.encode() in args:
                alive.append(int(entry))
        if not alive or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    for pid in alive:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return alive


def kills_at_random(top):
    """SIGKILL of morv at random moments, and of its qemu-nbd at a few."""
    problems = []
    rng = random.Random(33)
    for n in range(12):
        image = fresh_qcow2(top)
        victim = "qemu-nbd" if n % 3 == 2 else "morv"
        started = time.monotonic()
        process = run(top, image, wait=True)
        delay = rng.uniform(0.0, 0.12)
        while time.monotonic() - started < delay and process.poll() is None:
            time.sleep(0.002)
        if victim == "morv":
            process.kill()
        else:
            for pid in children_named(process.pid, "qemu-nbd"):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass  # it ended on its own since it was found
        process.communicate(timeout=30)
        what = "kill of %s after %.3f s" % (victim, delay)
        if servers_left(image):
            problems.append(what + ": its qemu-nbd did not end")
        problems += old_or_new(top, image, what)
    return problems


def interrupted_runs(top):
    """SIGINT while a run writes a large target on a qcow2: the handler
    takes the files in the making out of the image through qemu-nbd before
    the run ends, so no TEMP.FFP or backup in the making is left, nor a
    journal, the image whole and the target old or new, with no run after.
    Its qemu-nbd has ended with it: the image is free at once."""
    problems = []
    rng = random.Random(2)
    ended_by_signal = 0
    for n in range(10):
        image = fresh_qcow2(top, BIG)
        process = run(top, image, wait=True)
        time.sleep(rng.uniform(0.02, 0.25))
        process.send_signal(signal.SIGINT)
        process.communicate()
        ended_by_signal += process.returncode == -signal.SIGINT
        what = "interrupt %d (status %d)" % (n, process.returncode)
        expect(problems, what + " journal left", os.path.exists(image + ".morv-journal"), False)
        info = qemu_img("info", "-f", "qcow2", image)
        expect(problems, what + " image still locked", b"lock" in info.stdout, False)
        expect(problems, what + " its qemu-nbd did not end", servers_left(image, 0), [])
        back, found = read_back(top, image, "qcow2")
        problems += ["%s: %s" % (what, p) for p in found]
        target = get(back + "@@1M", "CONFIG.SYS")
        if target not in (BIG, BIG_EDITED):
            problems.append("%s: target of %d bytes" % (what, len(target)))
        listing = mtools("mdir", "-b", "-/", "-i", back + "@@1M", "::", check=False).upper()
        for name in (b"TEMP.FFP", b"BACKUP0.$$$"):
            expect(problems, "%s: %s left" % (what, name.decode()), name in listing, False)
    if ended_by_signal < 3:
        problems.append("only %d of 10 runs ended by the interrupt" % ended_by_signal)
    return problems


class Skip(Exception):
    """A case that cannot run here, and why."""


def held_by_qemu(image, seconds):
    """Whether a QEMU holds the image within seconds: qemu-img, which takes
    QEMU's locks too, cannot open it."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done = qemu_img("info", "-f", "qcow2", image)
        if done.returncode != 0 and b"lock" in done.stdout:
            return True
        time.sleep(0.05)
    return False


def running_machine(top):
    """A QEMU running on the qcow2 holds it: a run waits for it with its
    message, and QEMU cannot start while a run holds the image."""
    problems = []
    qemu = shutil.which("qemu-system-x86_64")
    if not qemu:
        raise Skip("no qemu-system-x86_64 (Debian's qemu-system-x86)")
    image = fresh_qcow2(top)
    machine = [qemu, "-display", "none", "-nodefaults", "-m", "16", "-machine", "accel=kvm:tcg",
               "-drive", "file=%s,format=qcow2,if=ide" % image]
    vm = subprocess.Popen(machine, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if not held_by_qemu(image, 20):
        vm.kill()
        output = vm.communicate()[0]
        if vm.returncode not in (None, -signal.SIGKILL):
            problems.append("QEMU did not start: %r" % output)
            return problems
        raise Skip("QEMU took no lock on the image within 20 s (a start without KVM too slow)")
    preview = run(top, image, options=["-n"])
    expect(problems, "preview in use", b"is in use" in preview.stderr, True)
    expect(problems, "preview status", preview.returncode, 1)
    process = run(top, image, wait=True)
    time.sleep(1.0)
    still = process.poll() is None
    vm.terminate()
    vm.communicate()
    out, err = process.communicate(timeout=60)
    expect(problems, "waited", still, True)
    expect(problems, "wait message", err,
           b"Waiting for the image %s, which another program holds (an emulator or virtual "
           b"machine that runs from it, or another run of morv)...\n" % os.path.realpath(image).encode())
    expect(problems, "status after the wait", process.returncode, 0)
    back, found = read_back(top, image, "qcow2")
    problems += found
    expect(problems, "target after the wait", get(back + "@@1M", "CONFIG.SYS"), EDITED)

    # A run stopped as soon as it has started its qemu-nbd, which then
    # opens the image and holds it.
    image = fresh_qcow2(top, BIG)
    process = run(top, image, wait=True)
    deadline = time.monotonic() + 20
    while (not children_named(process.pid, "qemu-nbd") and process.poll() is None and
           time.monotonic() < deadline):
        time.sleep(0.001)
    process.send_signal(signal.SIGSTOP)
    held = held_by_qemu(image, 20)
    if not held or process.poll() is not None:
        problems.append("the run did not hold the image (held %s, ended %s)"
                        % (held, process.poll()))
    vm = subprocess.run(machine, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    process.send_signal(signal.SIGCONT)
    expect(problems, "QEMU refused", vm.returncode != 0 and b"lock" in vm.stdout, True)
    out, err = process.communicate(timeout=60)
    expect(problems, "held run status", process.returncode, 0)
    back, found = read_back(top, image, "qcow2")
    problems += found
    expect(problems, "held run target", get(back + "@@1M", "CONFIG.SYS"), BIG_EDITED)
    return problems


CASES = [every_format, backing_files, refusals, missing_libnbd, previews, kills_at_every_write, kills_at_random,
         interrupted_runs, running_machine]


def main():
    global MORV, POWER_CUT
    MORV, POWER_CUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    wanted = sys.argv[3:]
    tally = Tally(show_skipped=True)
    for case in CASES:
        if wanted and case.__name__ not in wanted:
            continue
        if not shutil.which("qemu-nbd") or not shutil.which("qemu-img"):
            tally.skip(case.__name__, "no qemu-nbd or qemu-img (Debian's qemu-utils)")
            continue
        top = tempfile.mkdtemp(prefix="morv-vm-disk-")
        try:
            tally.record(case.__name__, case(top))
        except Skip as why:
            tally.skip(case.__name__, str(why))
        finally:
            shutil.rmtree(top, ignore_errors=True)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
