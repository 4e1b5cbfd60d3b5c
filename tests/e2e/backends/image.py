"""The native binary with drive C a FAT disk image instead of a directory.

Before the run, drive C's directory is copied into a new image (mkfs.fat,
then mtools: a file whose mode lacks the owner write bit gets the read-only
attribute); MORV_DRIVE_C names the image, and the directory stays where it
is, so that a format file named by its host path is still found. After the
run fsck.fat must find nothing to mend, the directory must be as it was (a
run writes to drive C inside the image only), and when the image changed, the
directory is made what the image holds, read back by mtools: the case's
expectations then judge the image's files as they judge a directory's.

The binary is run by an inner backend, native by default. A link in drive
C's directory is never the case's (a case with links on drive C is
skipped): it is what the inner backend laid out there for its own system
(Wine's C:\\windows), and it stays on the host, out of the image and
through the read back."""

import os
import re
import shutil
import subprocess
import tempfile

from backends import native
from support import file_tree

SHORT_NAME = re.compile(r"^[A-Za-z0-9!#$%&'()@^_`{}~-]{1,8}(\.[A-Za-z0-9!#$%&'()@^_`{}~$-]{0,3})?$")
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")


def _entries(case):
    for letter, files in list(case.drives.items()) + list(case.after.items()):
        for rel, entry in files.items():
            yield letter, rel, entry


def skip_reason(case):
    from e2e import FIFO, SOCKET, Device, File, HardLink, Link

    for letter, rel, entry in _entries(case):
        if letter != "C":
            continue
        if isinstance(entry, (Link, HardLink)):
            return "links: a FAT image has none"
        if entry is FIFO or entry is SOCKET or isinstance(entry, Device):
            return "FIFOs, sockets and devices: a FAT image has none"
        if isinstance(entry, File) and entry.mode is not None and \
                entry.mode & 0o777 not in (0o444, 0o644):
            return "permission bits: a FAT image has the read-only attribute only"
        if any(not SHORT_NAME.match(name) for name in rel.split("/")):
            return "file name that is not a DOS 8.3 name"
    if case.modes or case.unprivileged:
        return "directory permissions: a FAT image has the read-only attribute only"
    if any(rel.startswith("C/") for rel in case.elsewhere):
        return "another file system inside drive C: a FAT image holds none"
    spellings = {}
    for letter, rel, _ in _entries(case):
        if letter == "C" and spellings.setdefault(rel.lower(), rel) != rel:
            return "two spellings of one name: a FAT drive has one name for both"
    if any(k.startswith("MORV_DRIVE_") for k in case.env):
        return "the case maps drives itself"
    if case.cwd != "C":
        return "start directory inside drive C: an image drive starts at its root"
    if case.fsize_limit is not None:
        return "file size limit: the image is written in place, never grown"
    if case.console is not None:
        return native.skip_reason(case) or None
    return native.skip_reason(case)


def _mtools(*args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=MTOOLS_ENV).stdout


def _tree_size(root):
    total = 0
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            total += os.path.getsize(os.path.join(dirpath, name))
    return total


def _laid_out(root):
    """The links the inner backend put in drive C's directory root."""
    return [name for name in os.listdir(root) if os.path.islink(os.path.join(root, name))]


def _make_image(root, image):
    # A floppy for the small cases; a FAT16 disk for the large ones.
    kib = max(1440, (_tree_size(root) * 3) // 1024 + 1024)
    subprocess.run(["mkfs.fat", "-C", image, str(kib)], check=True,
                   stdout=subprocess.DEVNULL)
    laid_out = _laid_out(root)
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        inside = "::" if rel == "." else "::/" + rel
        if rel == ".":
            dirnames[:] = [name for name in dirnames if name not in laid_out]
        for name in sorted(dirnames):
            _mtools("mmd", "-i", image, inside.rstrip("/") + "/" + name)
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            target = inside.rstrip("/") + "/" + name
            _mtools("mcopy", "-i", image, path, target)
            if not os.stat(path).st_mode & 0o200:
                _mtools("mattrib", "-i", image, "+r", target)


def _read_back(image, root, spellings):
    laid_out = _laid_out(root)
    for name in os.listdir(root):
        path = os.path.join(root, name)
        if name in laid_out:
            continue
        if os.path.isdir(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
    listing = _mtools("mattrib", "-i", image, "-/", "::").decode("latin-1")
    read_only = set()
    for line in listing.splitlines():
        flags, _, name = line.partition("::")
        if "R" in flags:
            read_only.add(name.lstrip("/").lower())
    if _mtools("mdir", "-i", image, "-b", "::").strip():
        _mtools("mcopy", "-s", "-n", "-m", "-i", image, "::*", root)
    for dirpath, dirnames, filenames in os.walk(root, topdown=False):
        for name in filenames + dirnames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if rel in laid_out:
                continue
            want = spellings.get(rel.lower(), os.path.join(os.path.dirname(rel), name.upper())
                                 if os.path.dirname(rel) else name.upper())
            if os.path.basename(want) != name:
                os.rename(path, os.path.join(dirpath, os.path.basename(want)))
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).lower()
            os.chmod(path, 0o444 if rel in read_only else 0o644)


def _spellings(case, root):
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            rel = os.path.relpath(os.path.join(dirpath, name), root)
            found[rel.lower()] = rel
    for letter, rel, _ in _entries(case):
        if letter == "C":
            parts = rel.split("/")
            for i in range(1, len(parts) + 1):
                found.setdefault("/".join(parts[:i]).lower(), "/".join(parts[:i]))
    return found


def _image_name(top, suffix):
    return os.path.join(os.path.dirname(top), os.path.basename(top) + suffix)


def expected_text(text, suffix=".img"):
    """A preview names a file of the image by the image and its DOS path."""
    def on_image(match):
        inside = match.group(2).decode("latin-1").replace("/", "\\").upper()
        return match.group(1) + suffix.encode() + b":\\" + inside.encode("latin-1")
    return re.sub(rb"(\{top\})/C/([^\t\n\x1b]*)", on_image, text)


def _qemu_img(*args):
    return subprocess.run(("qemu-img",) + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def run(binary, case, top, env, cwd, disk_format=None, inner=native):
    """Drive C a FAT volume, or that volume as a virtual machine disk of
    disk_format, converted by qemu-img before the run and back after it;
    inner's run runs the binary, MORV_DRIVE_C naming the image's host
    path."""
    root = os.path.join(top, "C")
    volume = _image_name(top, ".img")
    image = _image_name(top, "." + disk_format) if disk_format else volume
    spellings = _spellings(case, root)
    try:
        _make_image(root, volume)
        with open(volume, "rb") as f:
            before = f.read()
        notes = b""
        if disk_format:
            _qemu_img("convert", "-f", "raw", "-O", disk_format, volume, image).check_returncode()
        env = dict(env, MORV_DRIVE_C=image)
        directory = file_tree(root, dirs=True, records=True)
        result = inner.run(binary, case, top, env, cwd)
        if file_tree(root, dirs=True, records=True) != directory:
            notes += b"drive C's directory changed: the run wrote past the image\n"
        if disk_format:
            # The image is free and whole once morv has ended.
            check = _qemu_img("check", "-f", disk_format, image)
            if check.returncode != 0:
                notes += b"qemu-img check: " + check.stdout
            _qemu_img("convert", "-f", disk_format, "-O", "raw", image,
                      volume).check_returncode()
        check = subprocess.run(["fsck.fat", "-n", volume], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
        if check.returncode != 0:
            notes += b"fsck.fat: " + check.stdout
        with open(volume, "rb") as f:
            changed = f.read() != before
        if changed:
            _read_back(volume, root, spellings)
        if notes:
            stdout, stderr, status, combined = result
            if combined is not None:
                return stdout, stderr, status, combined + notes
            return stdout, (stderr or b"") + notes, status, combined
        return result
    finally:
        for leftover in (volume, image, image + ".morv-journal"):
            if os.path.exists(leftover):
                os.remove(leftover)
