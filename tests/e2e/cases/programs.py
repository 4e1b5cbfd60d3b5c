"""The options for programs that drive morv: --if-needed plans the run in
memory under the run's lock and runs only when some file would change and
no edit line would fail, touching nothing otherwise and ending as the run
would; --lock-wait=SECONDS bounds the wait for that lock; --report=FILE
(its contents: tests/report_test.py). Wrong command lines get the help
pages and status 1."""

from e2e import BANNER, DIR, HELP, Case, backup_msg, crlf

JOB = b"~c:\\t.txt~\necho on ^ echo off\n#end\n"
# The backup directory, which holds the run's lock, made before the plan.
BACKUP = {"dos/backup": DIR}


def programs(name, **kw):
    return Case(name=name, programs=True, **kw)


CASES = [
    programs("--if-needed runs when a file would change",
             fmt=JOB, drives={"C": {"t.txt": b"echo on\n"}},
             args=["--if-needed", "job.fmt"],
             stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
             after={"C": {"t.txt": crlf(b"echo off\n"), "dos/backup": DIR,
                          "dos/backup/backup0": b"echo on\n"}}),
    programs("--if-needed touches nothing when no file would change",
             fmt=JOB, drives={"C": dict(BACKUP, **{"t.txt": crlf(b"echo off\n")})},
             args=["--if-needed", "--lock-wait=5", "job.fmt"],
             stdout=BANNER + b"morv: no file would change; nothing was run\n",
             untouched=True),
    programs("--if-needed touches nothing when the run would end in an error",
             fmt=b"~c:\\t.txt~\necho on ^ echo off\n~c:\\missing.txt~\nx ^\n#end\n",
             drives={"C": dict(BACKUP, **{"t.txt": b"echo on\n"})},
             args=["--if-needed", "job.fmt"],
             stdout=BANNER + b"Problem file: c:\\missing.txt\n"
                    b"morv: the run would end with errors; nothing was run\n",
             stderr=b"Unable to open file for backup.: No such file or directory\n",
             status=1, untouched=True),
] + [
    programs("a wrong command line: " + " ".join(args),
             fmt=JOB, drives={"C": {"t.txt": b"echo on\n"}},
             args=list(args) + ["job.fmt"], stdout=HELP, status=1)
    for args in (["--if-needed", "--dry-run"], ["--lock-wait=5", "-n"],
                 ["--report="], ["--lock-wait=x"], ["--lock-wait=-1"],
                 ["--lock-wait=86401"], ["--undo", "--report=r.json"],
                 ["--if-needed", "--if-needed"], ["--report=a", "--report=b"],
                 ["--if-needed", "--color=never"])
] + [
    programs("an option where the format file belongs: " + last,
             fmt=JOB, drives={"C": {"t.txt": b"echo on\n"}},
             args=["--if-needed", last], stdout=HELP, status=1)
    for last in ("--report=r.json", "--lock-wait=5")
]
