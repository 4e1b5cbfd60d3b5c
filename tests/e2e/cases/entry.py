"""The command line: help, the banner, --version and the format file's name."""

from e2e import (ASKED_HELP, ASKED_HELP_OWN_DRIVES, BANNER, DIR, HELP, Case,
                 backup_msg, crlf)

# A format file that would change its target if it were run: every case that
# must not run it shows that nothing on the drive moved.
JOB = b"~c:\\t.txt~\nb ^\n#end\n"
TARGET = {"C": {"t.txt": b"a\nb\n"}}
OPEN_FAILED = b"Unable to open text file.: No such file or directory\n"


def not_run(name, args, **kw):
    """A command line that must not run the format file: the help pages, and
    exit status 1 unless help was asked for."""
    kw.setdefault("status", 1)
    kw.setdefault("stdout", HELP)
    return Case(name=name, fmt=JOB, drives=TARGET, args=args, untouched=True, **kw)


def help_asked(name, args, **kw):
    """Help asked for: the pages and the part after them, exit status 0."""
    return not_run(name, args, stdout=ASKED_HELP, variants=ASKED_HELP_OWN_DRIVES,
                   status=0, **kw)


CASES = [
    # Without arguments: the pages alone, and no error.
    not_run("no arguments", [], status=0),
    # Any other count of arguments but one is a wrong command line: the
    # pages, nothing read, exit status 1 so that a script sees nothing done.
    not_run("two arguments, the first a valid format file", ["job.fmt", "job.fmt"]),
    not_run("three arguments", ["job.fmt", "x", "y"]),
    not_run("two empty arguments", ["", ""]),
    not_run("an end of options before the format file", ["--", "job.fmt"]),
    help_asked("--help", ["--help"]),
    help_asked("-h", ["-h"]),
    help_asked("/?", ["/?"]),
    # Each wait takes one byte of a piped input; keys beyond are left alone,
    # and input that ends early ends the waits at once.
    not_run("help with two keys piped", [], stdin=b"xy", status=0),
    not_run("help with one key piped", [], stdin=b"\n", status=0),
    help_asked("help asked for, more keys than waits", ["--help"], stdin=b"abc\n#end\n"),
    # A help word among other arguments is just a wrong count.
    not_run("--help with a second argument", ["--help", "job.fmt"]),

    Case(name="--version prints the banner only", fmt=JOB, drives=TARGET,
         args=["--version"]),

    Case(name="one argument naming no file", args=["nothere.fmt"], status=1,
         stderr=OPEN_FAILED),
    Case(name="banner stands before the loader's message in one pipe",
         args=["nothere.fmt"], status=1, combined=BANNER + OPEN_FAILED),
    Case(name="format file that is a directory", args=["fmtdir"],
         drives={"C": {"fmtdir": DIR}}, status=1,
         stderr=b"Unable to open text file.: Is a directory\n"),
    Case(name="empty argument names no file", args=[""], status=1,
         stderr=OPEN_FAILED),
    # The format file is a host path, opened as given: no drive letters and
    # no case-insensitive lookup.
    Case(name="format file name is case-sensitive", fmt=JOB, drives=TARGET,
         args=["JOB.FMT"], status=1, stderr=OPEN_FAILED,
         needs=["POSIX host paths"]),
    Case(name="format file with a drive prefix is a host path", fmt=JOB,
         drives=TARGET, args=["c:job.fmt"], status=1, stderr=OPEN_FAILED,
         needs=["POSIX host paths"]),
    Case(name="format file relative to the start directory", fmt=JOB,
         drives={"C": {"t.txt": b"a\nb\n"}, "D": {}}, cwd="D",
         args=["../C/job.fmt"], needs=["POSIX host paths"],
         stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
         after={"C": {"t.txt": crlf(b"a\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"a\nb\n"}}),
    Case(name="one valid argument runs the format file", fmt=JOB, drives=TARGET,
         stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
         after={"C": {"t.txt": crlf(b"a\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"a\nb\n"}}),
]
