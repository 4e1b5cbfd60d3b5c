"""Helpers shared by the test scripts: the environment of a run, the files
of a scratch tree, the backups a run reports, CR LF text, a binary that
another user can run."""

import atexit
import os
import shutil
import stat
import tempfile


def drive_env(drives, **extra):
    """This process's environment without any MORV_ variable, with
    MORV_DRIVE_X set for each letter X -> host directory of drives."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("MORV_")}
    for letter, root in drives.items():
        env["MORV_DRIVE_" + letter] = root
    env.update(extra)
    return env


RUN_RECORD = "dos/backup/backup.lst"


def is_run_record(rel):
    """Whether rel (relative to a drive's root or to a tree of drives) is
    the record a run keeps beside its backups: the undo's tests check it,
    the others leave it out."""
    rel = rel.replace(os.sep, "/").lower()
    return rel == RUN_RECORD or rel.endswith("/" + RUN_RECORD)


def file_tree(top, dirs=False, records=False):
    """{path relative to top: bytes} of every file below top; with dirs,
    also each directory, as None; with records, the run records too (see
    is_run_record). Links to directories are not entered."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(top):
        if dirs:
            for name in dirnames:
                found[os.path.relpath(os.path.join(dirpath, name), top)] = None
        for name in filenames:
            full = os.path.join(dirpath, name)
            if not records and is_run_record(os.path.relpath(full, top)):
                continue
            with open(full, "rb") as f:
                found[os.path.relpath(full, top)] = f.read()
    return found


def backups_reported(stdout):
    """The backup paths of the "has been backed up to" reports, in order."""
    return [line.split(b"backed up to ")[1].strip().decode()
            for line in stdout.splitlines() if b"has been backed up to" in line]


def crlf(text):
    """text with each line feed written as a carriage return and a line feed."""
    return text.replace(b"\n", b"\r\n")


def reachable_by(uid, gid, path):
    """Whether the user uid (of the group gid) can pass through every
    directory down to path, by its permission bits."""
    directory = os.path.abspath(path)
    while True:
        st = os.stat(directory)
        if st.st_uid == uid:
            allowed = st.st_mode & stat.S_IXUSR
        elif st.st_gid == gid:
            allowed = st.st_mode & stat.S_IXGRP
        else:
            allowed = st.st_mode & stat.S_IXOTH
        if not allowed:
            return False
        if directory == os.path.dirname(directory):
            return True
        directory = os.path.dirname(directory)


_copies = {}


def runnable_by(uid, gid, binary):
    """A path of binary that the user uid can run: the binary itself where
    that user reaches it; else a copy in a directory of the temporary
    folder (a checkout in a folder of mode 0700, such as root's home, is
    out of that user's reach), removed when this process ends; None where
    no copy the user reaches can be made."""
    if reachable_by(uid, gid, os.path.dirname(binary)) and \
            os.stat(binary).st_mode & stat.S_IXOTH:
        return binary
    if binary not in _copies:
        copy = None
        if reachable_by(uid, gid, tempfile.gettempdir()):
            folder = tempfile.mkdtemp(prefix="morv-binary-")
            atexit.register(shutil.rmtree, folder, True)
            os.chmod(folder, 0o755)
            copy = os.path.join(folder, os.path.basename(binary))
            shutil.copy2(binary, copy)
            os.chmod(copy, 0o755)
        _copies[binary] = copy
    return _copies[binary]
