"""Undo: `morv --undo job.fmt` puts the targets of the job's last run back
from its backup copies, by the record the run keeps beside them in
c:\\dos\\backup\\backup.lst; `--dry-run --undo` shows what it would change."""

import zlib

from e2e import BANNER, DIR, GONE, HELP, Case, File, Link, backup_msg, crlf

T = b"c:\\t.txt"
U = b"d:\\u.txt"
RECORD = "dos/backup/backup.lst"

# Line feeds only: a target put back is its copy byte for byte, not
# rewritten as text.
T_BEFORE = b"echo on\nrem keep\n"
T_AFTER = crlf(b"echo off\nrem keep\n")
U_BEFORE = b"files=20\n"
U_AFTER = crlf(b"files=30\n")

T_BLOCK = b"~" + T + b"~\n"
T_EDIT = b"echo on ^ echo off\n"
U_BLOCK = b"~" + U + b"~\n"
U_EDIT = b"files=20 ^ files=30\n"
JOB = T_BLOCK + T_EDIT + U_BLOCK + U_EDIT + b"#end\n"
# A job ended by a drive that is not mapped, after its first block.
FATAL_JOB = T_BLOCK + T_EDIT + b"~q:\\none.txt~\nx ^\n#end\n"
# A job with a target in two blocks.
TWICE_JOB = T_BLOCK + T_EDIT + U_BLOCK + U_EDIT + T_BLOCK + b"rem keep ^ rem kept\n#end\n"
# Another job: the same target, another edit.
OTHER_JOB = T_BLOCK + b"rem keep ^\n#end\n"


def sums(data):
    return b"%08x %d" % (zlib.crc32(data), len(data))


def full(target):
    """A target as the record names it: from its drive's root, the drive
    letter in capitals."""
    return target[:1].upper() + target[1:]


def record(fmt, copies, undone=False):
    """The record of a run of the format file fmt that backed up copies:
    (copy bytes, target bytes as its block left it, target) in block order."""
    text = (b"morv run record 2\njob " + sums(fmt) + b"\n" +
            (b"undone\n" if undone else b"ran\n") +
            b"# copy, CRC-32 and size before and after its block, the file\n")
    for n, (copy, left, target) in enumerate(copies):
        text += b"backup%d %s %s %s\n" % (n, sums(copy), sums(left), full(target))
    return crlf(text + b"end %d\n" % len(copies))


RAN = record(JOB,
             [(T_BEFORE, T_AFTER, T), (U_BEFORE, U_AFTER, U)])
UNDONE = record(JOB,
                [(T_BEFORE, T_AFTER, T), (U_BEFORE, U_AFTER, U)], undone=True)


def put_back(target, n):
    return b"\n " + target + b" has been put back from c:\\dos\\backup\\backup" + \
        str(n).encode() + b"\n"


# Headers the run resolves against the current drive and directory: one
# without a colon (its drive is its first letter, D), one relative to drive
# C's current directory; a later block changes the current drive.
RELATIVE_JOB = (b"~data.txt~\nfiles=20 ^ files=30\n~c:..\\t.txt~\n" + T_EDIT +
                b"~c:x.txt~\n" + T_EDIT + U_BLOCK + U_EDIT + b"#end\n")
RELATIVE_RAN = [(U_BEFORE, U_AFTER, b"D:\\data.txt"), (T_BEFORE, T_AFTER, b"C:\\t.txt"),
                (T_BEFORE, T_AFTER, b"C:\\work\\x.txt"), (U_BEFORE, U_AFTER, U)]

# A target that is the backup copy of an earlier block: the undo takes the
# blocks back last first, so that the copy holds the first file's bytes
# again before that file is put back from it.
PIN = b"zz\nold\n"
AUTO = b"@echo off\nrem x\n"
COPY_JOB = (b"~c:\\pin0.txt~\nzz ^ new ^ LAST\n~c:\\autoexec.bat~\nrem x ^\n"
            b"~c:\\dos\\backup\\backup0~\nold ^ older\n#end\n")
COPY_RAN = [(PIN, crlf(b"new\nold\n"), b"c:\\pin0.txt"),
            (AUTO, crlf(b"@echo off\n"), b"c:\\autoexec.bat"),
            (PIN, crlf(b"zz\nolder\n"), b"c:\\dos\\backup\\backup0")]

# A link and the file it names, each a block of its own: one file.
LINK_JOB = b"~c:\\link.txt~\n" + T_EDIT + b"~c:\\t.txt~\nrem keep ^ rem kept\n#end\n"


def job_case(name, **kw):
    """The two-target job on C/t.txt and D/u.txt."""
    drives = {"C": {"t.txt": T_BEFORE}, "D": {"u.txt": U_BEFORE}}
    for letter, files in kw.pop("drives", {}).items():
        drives.setdefault(letter, {}).update(files)
    kw.setdefault("fmt", JOB)
    kw.setdefault("undo", True)
    return Case(name=name, drives=drives, **kw)


def undo_case(name, **kw):
    """An undo of the job after a run of it."""
    kw.setdefault("before", [["job.fmt"]])
    kw.setdefault("args", ["--undo", "job.fmt"])
    return job_case(name, **kw)


def refused(why):
    return b"morv: " + why + b"\n"


NOTHING_UNDONE = b"; nothing undone"
DIFF_T = (b"--- c:\\t.txt\t{top}/C/t.txt\n+++ c:\\t.txt\t{top}/C/t.txt\n"
          b"@@ -1,2 +1,2 @@\n-echo off\n+echo on\n rem keep\n")
DIFF_U = (b"--- d:\\u.txt\t{top}/D/u.txt\n+++ d:\\u.txt\t{top}/D/u.txt\n"
          b"@@ -1 +1 @@\n-files=30\n+files=20\n")

CASES = [
    # The record a run keeps.
    job_case("a run records each backup copy and what it left",
             stdout=BANNER + backup_msg(T, 0) + backup_msg(U, 1),
             after={"C": {"t.txt": T_AFTER, "dos/backup": DIR,
                          "dos/backup/backup0": T_BEFORE,
                          "dos/backup/backup1": U_BEFORE, RECORD: RAN},
                    "D": {"u.txt": U_AFTER}}),
    job_case("a run ended by an error records the blocks it backed up",
             fmt=FATAL_JOB,
             stdout=BANNER + backup_msg(T, 0) +
             b"\nError! Unable to change drive, check your path line.\n",
             stderr=b"morv: drive Q: of q:\\none.txt is not mapped; set "
             b"MORV_DRIVE_Q to its directory\n",
             status=1,
             after={"C": {"t.txt": T_AFTER, "dos/backup": DIR,
                          "dos/backup/backup0": T_BEFORE,
                          RECORD: record(FATAL_JOB, [(T_BEFORE, T_AFTER, T)])}}),
    job_case("a run that backs nothing up leaves the last record",
             fmt=b"~q:\\none.txt~\nx ^\n#end\n",
             drives={"C": {"dos/backup/backup.lst": RAN}},
             stdout=BANNER + b"\nError! Unable to change drive, check your path line.\n",
             stderr=b"morv: drive Q: of q:\\none.txt is not mapped; set "
             b"MORV_DRIVE_Q to its directory\n",
             status=1, after={"C": {"dos/backup": DIR, RECORD: RAN}}),

    # Undo.
    undo_case("undo puts every target back, the last block first, and says so",
              stdout=BANNER + put_back(U, 1) + put_back(T, 0),
              after={"C": {"t.txt": T_BEFORE, RECORD: UNDONE},
                     "D": {"u.txt": U_BEFORE}}),
    undo_case("a file in two blocks goes back to the copy before the first",
              fmt=TWICE_JOB,
              stdout=BANNER + put_back(U, 1) + put_back(T, 0),
              after={"C": {"t.txt": T_BEFORE, RECORD: record(
                  TWICE_JOB,
                  [(T_BEFORE, T_AFTER, T),
                   (U_BEFORE, U_AFTER, U),
                   (T_AFTER, crlf(b"echo off\nrem kept\n"), T)], undone=True)},
                  "D": {"u.txt": U_BEFORE}}),
    undo_case("a target with a UTF-8 mark goes back with one mark",
              fmt=T_BLOCK + T_EDIT + b"#end\n",
              drives={"C": {"t.txt": b"\xef\xbb\xbf" + T_BEFORE}},
              stdout=BANNER + put_back(T, 0),
              after={"C": {"t.txt": b"\xef\xbb\xbf" + T_BEFORE, RECORD: record(
                  T_BLOCK + T_EDIT + b"#end\n",
                  [(b"\xef\xbb\xbf" + T_BEFORE, b"\xef\xbb\xbf" + T_AFTER, T)],
                  undone=True)}}),
    undo_case("a target changed since the run is left alone, the others go back",
              between={"C": {"t.txt": b"edited by hand\n"}},
              stdout=BANNER + put_back(U, 1),
              stderr=refused(b"c:\\t.txt has changed since the run; left as it is"),
              status=2,
              after={"C": {RECORD: RAN}, "D": {"u.txt": U_BEFORE}}),
    undo_case("a target already back is not written again",
              # As an undo ended by a crash leaves it: one target back.
              between={"C": {"t.txt": T_BEFORE}},
              stdout=BANNER + put_back(U, 1) +
              b"\n c:\\t.txt is already as it was before the run\n",
              after={"C": {RECORD: UNDONE}, "D": {"u.txt": U_BEFORE}}),
    undo_case("a read-only target is refused as a run refuses it",
              between={"D": {"u.txt": File(U_AFTER, 0o444)}},
              stdout=BANNER + b"Unable to rename 'temp.ffp' to d:\\u.txt\n" +
              put_back(T, 0),
              stderr=b"Rename Error!: Permission denied\n",
              status=2,
              after={"C": {"t.txt": T_BEFORE, RECORD: RAN},
                     "D": {"u.txt": File(U_AFTER, 0o444), "temp.ffp": U_BEFORE}}),

    # What the run resolved at each block.
    job_case("the record names each target as its block resolved it",
             fmt=RELATIVE_JOB, cwd="C/work", args=["../job.fmt"],
             drives={"C": {"work/x.txt": T_BEFORE}, "D": {"data.txt": U_BEFORE}},
             stdout=BANNER + backup_msg(b"data.txt", 0) + backup_msg(b"c:..\\t.txt", 1) +
             backup_msg(b"c:x.txt", 2) + backup_msg(U, 3),
             after={"C": {"t.txt": T_AFTER, "work/x.txt": T_AFTER, "dos/backup": DIR,
                          "dos/backup/backup0": U_BEFORE, "dos/backup/backup1": T_BEFORE,
                          "dos/backup/backup2": T_BEFORE, "dos/backup/backup3": U_BEFORE,
                          RECORD: record(RELATIVE_JOB, RELATIVE_RAN)},
                    "D": {"data.txt": U_AFTER, "u.txt": U_AFTER}}),
    undo_case("undo puts back targets named relative to the current drive",
              fmt=RELATIVE_JOB, cwd="C/work", before=[["../job.fmt"]],
              args=["--undo", "../job.fmt"],
              drives={"C": {"work/x.txt": T_BEFORE}, "D": {"data.txt": U_BEFORE}},
              stdout=BANNER + put_back(U, 3) + put_back(b"c:x.txt", 2) +
              put_back(b"c:..\\t.txt", 1) + put_back(b"data.txt", 0),
              after={"C": {"t.txt": T_BEFORE, "work/x.txt": T_BEFORE,
                           RECORD: record(RELATIVE_JOB, RELATIVE_RAN, undone=True)},
                     "D": {"data.txt": U_BEFORE, "u.txt": U_BEFORE}}),
    undo_case("a record that names a file the job does not is refused",
              between={"C": {RECORD: record(JOB, [(T_BEFORE, T_AFTER, b"c:\\other.txt"),
                                                  (U_BEFORE, U_AFTER, U)])}},
              stderr=refused(b"c:\\dos\\backup\\backup.lst names C:\\other.txt, "
                             b"which is not a file of this job" + NOTHING_UNDONE),
              status=1, untouched=True),
    undo_case("a backup copy that is a later block's target goes back first",
              fmt=COPY_JOB, drives={"C": {"pin0.txt": PIN, "autoexec.bat": AUTO}},
              stdout=BANNER + put_back(b"c:\\dos\\backup\\backup0", 2) +
              put_back(b"c:\\autoexec.bat", 1) + put_back(b"c:\\pin0.txt", 0),
              after={"C": {"pin0.txt": PIN, "autoexec.bat": AUTO,
                           "dos/backup/backup0": PIN,
                           RECORD: record(COPY_JOB, COPY_RAN, undone=True)}}),
    undo_case("a link and its file in one job are one file",
              fmt=LINK_JOB, drives={"C": {"link.txt": Link("t.txt")}},
              stdout=BANNER + put_back(b"c:\\link.txt", 0),
              after={"C": {"t.txt": T_BEFORE, RECORD: record(
                  LINK_JOB, [(T_BEFORE, T_AFTER, b"c:\\link.txt"),
                             (T_AFTER, crlf(b"echo off\nrem kept\n"), T)], undone=True)}}),
    undo_case("a linked directory and the directory in one job are one",
              fmt=b"~c:\\ln\\t.txt~\n" + T_EDIT + b"~c:\\dir\\t.txt~\nrem keep ^ rem kept\n#end\n",
              drives={"C": {"dir/t.txt": T_BEFORE, "ln": Link("dir")}},
              stdout=BANNER + put_back(b"c:\\ln\\t.txt", 0),
              after={"C": {"dir/t.txt": T_BEFORE, RECORD: record(
                  b"~c:\\ln\\t.txt~\n" + T_EDIT + b"~c:\\dir\\t.txt~\nrem keep ^ rem kept\n#end\n",
                  [(T_BEFORE, T_AFTER, b"c:\\ln\\t.txt"),
                   (T_AFTER, crlf(b"echo off\nrem kept\n"), b"c:\\dir\\t.txt")],
                  undone=True)}}),

    # A format file read from a pipe is read once, and summed as it is.
    job_case("a run of a format file from a pipe records the job it read",
             args=["/dev/stdin"], stdin=JOB, needs=["POSIX host paths"],
             stdout=BANNER + backup_msg(T, 0) + backup_msg(U, 1),
             after={"C": {"t.txt": T_AFTER, "dos/backup": DIR,
                          "dos/backup/backup0": T_BEFORE,
                          "dos/backup/backup1": U_BEFORE, RECORD: RAN},
                    "D": {"u.txt": U_AFTER}}),
    undo_case("undo of another job from a pipe is refused",
              args=["--undo", "/dev/stdin"], stdin=OTHER_JOB, needs=["POSIX host paths"],
              stderr=refused(b"the last run recorded in c:\\dos\\backup\\backup.lst "
                             b"was of another job" + NOTHING_UNDONE),
              status=1, untouched=True),

    # Refused whole, nothing touched.
    undo_case("a record cut short refuses the undo",
              between={"C": {RECORD: b"".join(RAN.splitlines(True)[:5])}},
              stderr=refused(b"c:\\dos\\backup\\backup.lst is not a record of a run"
                             + NOTHING_UNDONE),
              status=1, untouched=True),
    undo_case("a record cut inside its comment refuses the undo",
              between={"C": {RECORD: RAN[:RAN.index(b"# copy") + 8]}},
              stderr=refused(b"c:\\dos\\backup\\backup.lst is not a record of a run"
                             + NOTHING_UNDONE),
              status=1, untouched=True),
    undo_case("a record of the version before is not read as this one",
              between={"C": {RECORD: crlf(
                  b"morv run record\njob " + sums(JOB) + b"\nran\n"
                  b"# backup copy, its CRC-32 and size, the target's CRC-32 and "
                  b"size as the run left it, the target\n"
                  b"backup0 " + sums(T_BEFORE) + b" " + sums(T_AFTER) + b" c:\\t.txt\n"
                  b"backup1 " + sums(U_BEFORE) + b" " + sums(U_AFTER) + b" d:\\u.txt\n")}},
              stderr=refused(b"c:\\dos\\backup\\backup.lst is not a record of a run"
                             + NOTHING_UNDONE),
              status=1, untouched=True),
    job_case("undo with no record is refused",
             args=["--undo", "job.fmt"],
             stderr=refused(b"nothing to undo: no run is recorded in "
                            b"c:\\dos\\backup\\backup.lst"),
             status=1, untouched=True),
    undo_case("undo after another job's run is refused",
              before=[["job.fmt"], ["other.fmt"]],
              drives={"C": {"other.fmt": OTHER_JOB}},
              stderr=refused(b"the last run recorded in c:\\dos\\backup\\backup.lst "
                             b"was of another job" + NOTHING_UNDONE),
              status=1, untouched=True),
    undo_case("a second undo is refused",
              before=[["job.fmt"], ["--undo", "job.fmt"]],
              stderr=refused(b"nothing to undo: the last run of this job has been undone"),
              status=1, untouched=True),
    undo_case("a backup copy written since the run refuses the undo",
              between={"C": {"dos/backup/backup1": b"another run's copy\n"}},
              stderr=refused(b"c:\\dos\\backup\\backup1 is no longer the copy the run "
                             b"made of d:\\u.txt" + NOTHING_UNDONE),
              status=1, untouched=True),
    undo_case("a missing backup copy refuses the undo",
              between={"C": {"dos/backup/backup0": GONE}},
              stderr=refused(b"c:\\dos\\backup\\backup0 is no longer the copy the run "
                             b"made of c:\\t.txt" + NOTHING_UNDONE),
              status=1, untouched=True),
    undo_case("a record that is no record refuses the undo",
              before=[],
              drives={"C": {RECORD: b"backup0 c:\\t.txt\r\n"}},
              stderr=refused(b"c:\\dos\\backup\\backup.lst is not a record of a run"
                             + NOTHING_UNDONE),
              status=1, untouched=True),

    # The preview of an undo.
    undo_case("dry-run undo shows the diffs and changes nothing",
              args=["--dry-run", "--undo", "job.fmt"],
              stdout=BANNER + DIFF_U + DIFF_T +
              b"morv: 2 files would change; 0 edit lines changed nothing\n",
              untouched=True),
    undo_case("-n after --undo previews too, a changed target reported",
              args=["--undo", "-n", "job.fmt"],
              between={"C": {"t.txt": b"edited by hand\n"}},
              stdout=BANNER + DIFF_U +
              b"morv: 1 file would change; 0 edit lines changed nothing\n",
              stderr=refused(b"c:\\t.txt has changed since the run; left as it is"),
              status=2, untouched=True),

    undo_case("the preview of an undo names the line ends the copy puts back",
              fmt=b"~c:\\t.txt~\nzz ^\n#end\n",
              args=["--dry-run", "--undo", "job.fmt"],
              stdout=BANNER + b"morv: only the line ends of c:\\t.txt change (to LF)\n"
              b"morv: 1 file would change; 0 edit lines changed nothing\n",
              untouched=True),

    # The command line.
    job_case("--undo twice is no command line",
             args=["--undo", "--undo", "job.fmt"], stdout=HELP, status=1),
    job_case("--color without --dry-run is no command line for an undo",
             args=["--color=always", "--undo", "job.fmt"], stdout=HELP, status=1),
]
