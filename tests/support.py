"""Helpers shared by the test scripts: the environment of a run, the files
of a scratch tree, the backups a run reports, CR LF text."""

import os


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
