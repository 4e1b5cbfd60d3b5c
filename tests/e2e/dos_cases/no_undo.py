"""MORV.EXE has no room for the run record and the undo: a run keeps no
record, and --undo is a wrong command line there (the help pages, of
which the options part tells of no --undo: entry.py's help cases); nor
for the options for programs, --report, --if-needed and --lock-wait."""

from e2e import BANNER, DIR, GONE, HELP, Case, backup_msg, crlf

JOB = b"~c:\\t.txt~\necho on ^ echo off\n#end\n"

CASES = [
    Case(name="a run of MORV.EXE keeps no record",
         fmt=JOB, drives={"C": {"t.txt": b"echo on\n"}},
         stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
         after={"C": {"t.txt": crlf(b"echo off\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"echo on\n",
                      "dos/backup/backup.lst": GONE}}),
    Case(name="MORV.EXE takes no --undo",
         fmt=JOB, drives={"C": {"t.txt": b"echo on\n"}},
         args=["--undo", "job.fmt"], stdout=HELP, status=1),
] + [
    Case(name="MORV.EXE takes no " + option.split("=")[0],
         fmt=JOB, drives={"C": {"t.txt": b"echo on\n"}},
         args=[option, "job.fmt"], stdout=HELP, status=1)
    for option in ("--if-needed", "--report=r.json", "--lock-wait=5")
]
