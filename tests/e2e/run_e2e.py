#!/usr/bin/env python3
"""Runs end-to-end case tables against the real morv binary.

usage: run_e2e.py --morv PATH [--backend NAME] TABLE.py [TABLE.py ...]
                  [-k SUBSTRING]

Each case runs in a fresh scratch directory holding one directory per
drive; stdin is empty unless the case gives some. The backend (native by
default; see backends/) says how the binary is run and which cases its
platform cannot hold: those are counted as skipped, with their reason.
"""

import argparse
import dataclasses
import difflib
import importlib.util
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import backends  # noqa: E402
from e2e import DIR, FIFO, SOCKET, UNPRIVILEGED, Device, File, HardLink, Link  # noqa: E402
from support import drive_env, is_run_record  # noqa: E402
from tally import Tally  # noqa: E402


def load_table(path):
    found = importlib.util.spec_from_file_location(
        os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.CASES


def write_entry(path, entry, root):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if entry is DIR:
        os.makedirs(path, exist_ok=True)
    elif entry is FIFO:
        os.mkfifo(path)
    elif entry is SOCKET:
        # The name stays after the socket is closed; nobody answers on it.
        with socket.socket(socket.AF_UNIX) as server:
            server.bind(path)
    elif isinstance(entry, Device):
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(entry.major, entry.minor))
    elif isinstance(entry, HardLink):
        os.link(os.path.join(root, entry.target), path)
    elif isinstance(entry, Link):
        os.symlink(entry.target, path)
    elif isinstance(entry, File):
        with open(path, "wb") as f:
            f.write(entry.data)
        if entry.mode is not None:
            os.chmod(path, entry.mode)
    else:
        with open(path, "wb") as f:
            f.write(entry)


# Where the directories of a case's other file system are made: a tmpfs,
# when the scratch directory is on another file system.
OTHER_FILE_SYSTEM = "/dev/shm"


def other_file_system_reason():
    """Why no directory on another file system can be made here, or None."""
    if not os.path.isdir(OTHER_FILE_SYSTEM) or not os.access(OTHER_FILE_SYSTEM, os.W_OK):
        return "no tmpfs at %s for a directory on another file system" % OTHER_FILE_SYSTEM
    if os.stat(OTHER_FILE_SYSTEM).st_dev == os.stat(tempfile.gettempdir()).st_dev:
        return "%s is the scratch directory's own file system" % OTHER_FILE_SYSTEM
    return None


def elsewhere_of(top):
    """The directory on the other file system that holds top's mounts."""
    return os.path.join(OTHER_FILE_SYSTEM, os.path.basename(top))


def snapshot(top, mounts=()):
    """{drive/relative path: entry} of everything below top; the links of
    mounts (drive/relative paths) are directories in place."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(top, followlinks=True):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, top)
            st = os.lstat(full)
            if rel in mounts:
                found[rel] = DIR
            elif stat.S_ISLNK(st.st_mode):
                found[rel] = Link(os.readlink(full))
            elif stat.S_ISDIR(st.st_mode):
                found[rel] = DIR
            elif stat.S_ISFIFO(st.st_mode):
                found[rel] = FIFO
            elif stat.S_ISSOCK(st.st_mode):
                found[rel] = SOCKET
            elif stat.S_ISCHR(st.st_mode):
                found[rel] = Device(os.major(st.st_rdev), os.minor(st.st_rdev))
            else:
                with open(full, "rb") as f:
                    found[rel] = File(f.read(), stat.S_IMODE(st.st_mode))
        dirnames[:] = [d for d in dirnames
                       if not os.path.islink(os.path.join(dirpath, d))
                       or os.path.relpath(os.path.join(dirpath, d), top) in mounts]
    return found


def case_drives(case):
    drives = dict(case.drives)
    if case.fmt is not None:
        drives["C"] = dict(drives.get("C", {}), **{"job.fmt": case.fmt})
    return drives


def describe(entry):
    if isinstance(entry, File):
        mode = "" if entry.mode is None else " mode %o" % entry.mode
        return repr(entry.data) + mode
    if isinstance(entry, bytes):
        return repr(entry)
    return repr(entry)


def same_entry(want, got):
    if want is FIFO or want is SOCKET or isinstance(want, Device):
        return want == got
    if want is DIR or isinstance(want, Link):
        return type(want) is type(got) and (want is DIR or want.target == got.target)
    if not isinstance(got, File):
        return False
    data = want.data if isinstance(want, File) else want
    if data != got.data:
        return False
    return not isinstance(want, File) or want.mode is None or want.mode == got.mode


def show_diff(label, want, got):
    lines = ["%s differs:" % label]
    if want.count(b"\n") > 2 or got.count(b"\n") > 2:
        for line in difflib.unified_diff(
                want.decode("latin-1").splitlines(True),
                got.decode("latin-1").splitlines(True), "expected", "actual"):
            lines.append("    " + repr(line))
    else:
        lines.append("    expected %r" % want)
        lines.append("    actual   %r" % got)
    return lines


def stamps(top):
    """{drive/relative path: (mode, size, mtime, ctime, inode)} of everything
    below top, links not followed: any write, rename, chmod or new name in a
    directory changes one of them."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in [""] + dirnames + filenames:
            full = os.path.join(dirpath, name) if name else dirpath
            st = os.lstat(full)
            found[os.path.relpath(full, top)] = (
                st.st_mode, st.st_size, st.st_mtime_ns, st.st_ctime_ns, st.st_ino)
    return found


def prepare(case):
    """A fresh scratch directory holding the case's drives, and the
    environment that maps them: (top, env)."""
    top = tempfile.mkdtemp(prefix="morv-e2e-")
    drives = case_drives(case)
    os.makedirs(os.path.join(top, "C"))
    if not case.no_dos:
        os.makedirs(os.path.join(top, "C", "dos"))
    env = drive_env({letter: os.path.join(top, letter)
                     for letter in set(drives) | {"C"}})
    for n, rel in enumerate(case.elsewhere):
        mount = os.path.join(elsewhere_of(top), str(n))
        os.makedirs(mount)
        os.makedirs(os.path.dirname(os.path.join(top, rel)), exist_ok=True)
        os.symlink(mount, os.path.join(top, rel))
    for letter, files in drives.items():
        os.makedirs(os.path.join(top, letter), exist_ok=True)
        # Directories first, so that links and modes land on what exists;
        # hard links last, so that the files they name exist.
        for rel, entry in sorted(files.items(), key=lambda kv: (
                kv[1] is not DIR, isinstance(kv[1], HardLink))):
            write_entry(os.path.join(top, letter, rel), entry,
                        os.path.join(top, letter))
    for rel, mode in case.modes.items():
        os.chmod(os.path.join(top, rel), mode)
    if case.unprivileged and os.geteuid() == 0:
        for dirpath, dirnames, filenames in os.walk(top):
            for name in [dirpath] + [os.path.join(dirpath, n) for n in dirnames + filenames]:
                os.lchown(name, UNPRIVILEGED, UNPRIVILEGED)
    for k, v in case.env.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v.replace("{top}", top)
    return top, env


def remove(top):
    subprocess.run(["chmod", "-R", "u+rwX", top], stderr=subprocess.DEVNULL)
    shutil.rmtree(top, ignore_errors=True)
    shutil.rmtree(elsewhere_of(top), ignore_errors=True)


def tree_problems(want, after, named=()):
    """What of after is not as want says; a run record counts only where
    the case names it."""
    problems = []
    for rel in sorted(set(want) | set(after)):
        if is_run_record(rel) and rel not in named:
            continue
        if rel not in after:
            problems.append("missing: %s (expected %s)" % (rel, describe(want[rel])))
        elif rel not in want:
            problems.append("unexpected: %s = %s" % (rel, describe(after[rel])))
        elif not same_entry(want[rel], after[rel]):
            w, a = want[rel], after[rel]
            if isinstance(a, File) and isinstance(w, (bytes, File)):
                wd = w.data if isinstance(w, File) else w
                if wd != a.data:
                    problems += show_diff("file " + rel, wd, a.data)
                else:
                    problems.append("file %s: mode expected %o, actual %o"
                                    % (rel, w.mode, a.mode))
            else:
                problems.append("%s: expected %s, actual %s"
                                % (rel, describe(w), describe(a)))
    return problems


def stamp_problems(before, after):
    """Every path below the scratch directory as it was, to the inode and
    the change time."""
    return ["touched: %s" % (rel or ".") for rel in sorted(set(before) | set(after))
            if before.get(rel) != after.get(rel)]


def spelled(root, rel):
    """The path of rel below root, each name as it is spelled there when a
    name differs only in case (a drive that was an image is read back in
    upper case)."""
    path = root
    for name in rel.split("/"):
        found = [other for other in (os.listdir(path) if os.path.isdir(path) else [])
                 if other.lower() == name.lower()]
        path = os.path.join(path, name if name in found or not found else found[0])
    return path


def run_before(backend, morv, case, top, env):
    """The case's earlier runs, and what it writes over them."""
    problems = []
    for args in case.before:
        earlier = dataclasses.replace(case, args=args, combined=None, stdin=b"")
        _, _, status, _ = backend.run(morv, earlier, top, env,
                                      os.path.join(top, case.cwd))
        if status not in (0, 1, 2):
            problems.append("earlier run %s: exit status %d" % (args, status))
    for letter, files in case.between.items():
        for rel, entry in files.items():
            path = spelled(os.path.join(top, letter), rel)
            if os.path.lexists(path) and entry is not DIR:
                os.chmod(path, 0o644)
                os.remove(path)
            if entry is not None:  # GONE: removed
                write_entry(path, entry, os.path.join(top, letter))
    return problems


def run_case(backend, backend_name, morv, case):
    top, env = prepare(case)
    undo = backend.lay_out(top) if hasattr(backend, "lay_out") else None
    try:
        earlier = run_before(backend, morv, case, top, env)
        if earlier:
            return earlier
        before = snapshot(top, case.elsewhere)
        before_stamps = stamps(top)
        try:
            stdout, stderr, status, combined = backend.run(
                morv, case, top, env, os.path.join(top, case.cwd))
        except subprocess.TimeoutExpired as timeout:
            return ["the run did not end within %g s" % timeout.timeout]
        after = snapshot(top, case.elsewhere)

        def expected(text):
            if hasattr(backend, "expected_text"):
                text = backend.expected_text(text)
            return text.replace(b"{top}", backends.host_name(backend, top).encode())

        problems = []
        # Where the backend's system words a failure otherwise, the case
        # holds that text beside its own.
        texts = {"stdout": case.stdout, "stderr": case.stderr,
                 "combined": case.combined}
        texts.update(case.variants.get(getattr(backend, "VARIANTS", backend_name), {}))
        if texts["combined"] is not None:
            if combined != expected(texts["combined"]):
                problems += show_diff("combined output", expected(texts["combined"]), combined)
        else:
            if stdout != expected(texts["stdout"]):
                problems += show_diff("stdout", expected(texts["stdout"]), stdout)
            if stderr != expected(texts["stderr"]):
                problems += show_diff("stderr", expected(texts["stderr"]), stderr)
        if status != case.status:
            problems.append("exit status: expected %d, actual %d"
                            % (case.status, status))

        want = dict(before)
        named = {letter + "/" + rel
                 for drives in (case.drives, case.between, case.after)
                 for letter, files in drives.items() for rel in files}
        for letter, files in case.after.items():
            for rel, entry in files.items():
                key = letter + "/" + rel
                if entry is None:
                    want.pop(key, None)
                else:
                    want[key] = entry
        problems += tree_problems(want, after, named)
        if case.untouched:
            problems += stamp_problems(before_stamps, stamps(top))
        return problems
    finally:
        if undo:
            undo()
        remove(top)


def parse_command_line():
    """The options of a runner of case tables: (options, the binary's
    absolute path, the backend module)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--morv", required=True)
    parser.add_argument("--backend", default="native")
    parser.add_argument("-k", default="")
    parser.add_argument("tables", nargs="+")
    opts = parser.parse_args()
    return opts, os.path.abspath(opts.morv), backends.load(opts.backend)


def main():
    opts, morv, backend = parse_command_line()
    tally = Tally(show_skipped=True)
    skipped = {}  # reason -> cases
    for table in opts.tables:
        names = set()
        for case in load_table(table):
            if case.name in names:
                tally.record(case.name, ["duplicate case name"])
            names.add(case.name)
            if opts.k not in case.name:
                continue
            reason = backend.skip_reason(case) or (
                case.elsewhere and other_file_system_reason())
            if reason:
                tally.skip(case.name, reason)
                skipped[reason] = skipped.get(reason, 0) + 1
                continue
            tally.record(case.name, run_case(backend, opts.backend, morv, case))
    for reason, count in sorted(skipped.items()):
        print("skipped for %s: %d" % (reason, count))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
