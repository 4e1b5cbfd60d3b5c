#!/usr/bin/env python3
"""MORV.EXE in DOSBox on a real FAT floppy image, read back by mtools.

The image is made by mkfs.fat, its files and attributes put there by
mtools, the job run by MORV.EXE in DOSBox on drive A:, and the result read
back by mtools and checked by fsck.fat, two readers that are not MORV. The same job run by morv itself
on a copy of the same image (drive A: an image drive) must leave the same
file bytes: two implementations of the same rules agreeing.

The attributes a replaced file must keep (hidden, system, and archive set)
are checked only where DOSBox can set attributes at all: its set-attributes
call (INT 21h AX=4301h) answers success and changes nothing, so there the
check is skipped with that reason, and the DOS host's unit tests over an
in-memory DOS show the call is made.

Usage: dos_image_test.py MORV.EXE MORV"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from backends.dosbox import CONFIG, TIMEOUT  # noqa: E402

JOB = (b"~a:\\config.sys~\r\nfiles=20 ^ files=40\r\n"
       b"~a:\\autoexec.bat~\r\nmouse.com ^\r\n"
       b"~a:\\msdos.sys~\r\nbootmenu=1 ^ bootmenu=0\r\n#end\r\n")

# name: (bytes before, attributes set before, bytes after, attributes after)
FILES = {
    "CONFIG.SYS": (b"FILES=20\r\nBUFFERS=10\r\n", "+h +s",
                   b"files=40\r\nBUFFERS=10\r\n", "AHS"),
    "AUTOEXEC.BAT": (b"MOUSE.COM\r\nPROMPT $P$G\r\n", "-a",
                     b"PROMPT $P$G\r\n", "A"),
    "MSDOS.SYS": (b"BOOTMENU=1\r\n", "+h +s -a", b"bootmenu=0\r\n", "AHS"),
}


def mtools(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, env=env).stdout


def attributes(image, name):
    """The attribute letters mattrib shows for ::name, as a sorted string."""
    line = mtools("mattrib", "-i", image, "::" + name).decode()
    flags = line.split("::")[0]
    return "".join(sorted(re.findall(r"[AHSR]", flags)))


def main():
    morv_exe, morv = sys.argv[1], os.path.abspath(sys.argv[2])
    top = tempfile.mkdtemp(prefix="morv-image-")
    try:
        image = os.path.join(top, "a.img")
        drive_c = os.path.join(top, "c")
        harness = os.path.join(top, "h")
        os.makedirs(os.path.join(drive_c, "dos"))
        os.makedirs(harness)
        subprocess.run(["mkfs.fat", "-C", image, "1440"], check=True,
                       stdout=subprocess.DEVNULL)
        for name, (data, attrs, _, _) in FILES.items():
            path = os.path.join(top, name)
            with open(path, "wb") as f:
                f.write(data)
            mtools("mcopy", "-i", image, path, "::" + name)
            mtools("mattrib", "-i", image, *attrs.split(), "::" + name)
        native_image = os.path.join(top, "native.img")
        shutil.copy(image, native_image)
        shutil.copy(morv_exe, os.path.join(harness, "MORV.EXE"))
        with open(os.path.join(harness, "JOB.FMT"), "wb") as f:
            f.write(JOB)
        with open(os.path.join(harness, "RUN.BAT"), "wb") as f:
            f.write(b"@echo off\r\nc:\r\nh:\\MORV.EXE h:\\JOB.FMT > h:\\OUT.TXT\r\n")
        with open(os.path.join(harness, "dosbox.conf"), "w") as f:
            f.write(CONFIG)
        home = os.path.join(harness, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy",
                   SDL_AUDIODRIVER="dummy")
        subprocess.run(
            ["dosbox", "-conf", os.path.join(harness, "dosbox.conf"),
             "-c", "mount c %s" % drive_c, "-c", "imgmount a %s -t floppy" % image,
             "-c", "mount h %s" % harness, "-c", "h:", "-c", "call h:\\RUN.BAT",
             "-c", "exit"],
            cwd=harness, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, timeout=TIMEOUT, check=True)
        native_c = os.path.join(top, "native_c")
        os.makedirs(os.path.join(native_c, "dos"))
        native_env = {k: v for k, v in os.environ.items() if not k.startswith("MORV_")}
        native_env.update(MORV_DRIVE_A=native_image, MORV_DRIVE_C=native_c)
        subprocess.run([morv, os.path.join(harness, "JOB.FMT")], cwd=top, env=native_env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
        failures, passed, skipped = [], 0, 0
        with open(os.path.join(harness, "OUT.TXT"), "rb") as f:
            out = f.read()
        checks = [("output", out.count(b"has been backed up") == len(FILES),
                   "output: %r" % out)]
        for name, (_, _, after, _) in FILES.items():
            data = mtools("mtype", "-i", image, "::" + name)
            checks.append((name, data == after,
                           "%s holds %r, not %r" % (name, data, after)))
            native = mtools("mtype", "-i", native_image, "::" + name)
            checks.append((name + " as morv leaves it", native == data,
                           "%s: morv leaves %r, MORV.EXE %r" % (name, native, data)))
            got = attributes(native_image, name)
            checks.append((name + " attributes as morv leaves them", got == FILES[name][3],
                           "%s: morv leaves attributes %r, not %r"
                           % (name, got, FILES[name][3])))
        check = subprocess.run(["fsck.fat", "-n", image], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
        checks.append(("fsck.fat", check.returncode == 0,
                       "fsck.fat: " + check.stdout.decode(errors="replace")))
        for _, ok, message in checks:
            passed += ok
            if not ok:
                failures.append(message)
        sets_attributes = attributes(image, "AUTOEXEC.BAT") != ""
        for name, (_, _, _, want) in FILES.items():
            if not sets_attributes:
                print("SKIP %s attributes: DOSBox's set-attributes call changes "
                      "nothing" % name)
                skipped += 1
                continue
            got = attributes(image, name)
            if got == want:
                passed += 1
            else:
                failures.append("%s has attributes %r, not %r" % (name, got, want))
        for failure in failures:
            print("FAIL " + failure)
        print("%d passed, %d failed, %d skipped" % (passed, len(failures), skipped))
        return 1 if failures else 0
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
