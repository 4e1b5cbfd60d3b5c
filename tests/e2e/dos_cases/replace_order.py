"""Cases only MORV.EXE has: the order of a replace. DOS cannot rename over
a file, so a target is renamed aside to TEMP.OLD in its own directory, the
new text renamed to its name, and the old text deleted; a rename into
place that fails puts the old text back. A rename fails where DOS cannot
tell why beforehand: here C:\\GAMES is a host directory on another file
system, linked into the drive, so that the rename of C:\\TEMP.FFP into it
crosses file systems."""

from e2e import BANNER, DIR, Case, backup_msg, crlf

SETUP = b"[sound]\nirq=5\ndma=1\n"
TARGET = b"c:\\games\\setup.ini"


# DOSBox reports a rename its host refuses as a missing file.
RENAME_ERROR = b"Rename Error!: No such file or directory\n"
UNABLE = b"Unable to rename 'temp.ffp' to c:\\games\\setup.ini\n"


CASES = [
    Case(name="target in a directory on another file system is kept when its rename fails",
         fmt=b"~c:\\games\\setup.ini~\nirq=5 ^ irq=7\ndma=1 ^ dma=3\n#end\n",
         drives={"C": {"games/setup.ini": SETUP}}, elsewhere=["C/games"], needs=["DOS"],
         stdout=BANNER + backup_msg(TARGET, 0) + UNABLE * 2,
         stderr=RENAME_ERROR * 2, status=2,
         after={"C": {"temp.ffp": crlf(b"[sound]\nirq=5\ndma=3\n"), "dos/backup": DIR,
                      "dos/backup/backup0": SETUP}}),
    Case(name="one edit line: its text stays in temp.ffp",
         fmt=b"~c:\\games\\setup.ini~\nirq=5 ^ irq=7\n#end\n",
         drives={"C": {"games/setup.ini": SETUP}}, elsewhere=["C/games"], needs=["DOS"],
         stdout=BANNER + backup_msg(TARGET, 0) + UNABLE,
         stderr=RENAME_ERROR, status=2,
         after={"C": {"temp.ffp": crlf(b"[sound]\nirq=7\ndma=1\n"), "dos/backup": DIR,
                      "dos/backup/backup0": SETUP}}),
]

# A second run of a job: backup0 is there from the first. The run deletes
# and renames, in order: any BACKUP0.$$$ before it makes one (1), backup0
# aside to TEMP.OLD (2), BACKUP0.$$$ to backup0 (3), the old copy (4), the
# target aside (5), TEMP.FFP to the target (6), the old text (7). A
# critical error answered Fail at each in turn never leaves the target or
# backup0 missing.
OLD = b"mouse.com\nprompt $p$g\n"
NEW = crlf(b"prompt $p$g\n")
PREVIOUS = b"the first run's copy\n"
SECOND_RUN = dict(fmt=b"~c:\\t.txt~\nmouse.com ^\n#end\n",
                  drives={"C": {"t.txt": OLD, "dos/backup": DIR,
                                "dos/backup/backup0": PREVIOUS}})
FAILED = b": Input/output error\n"
BACKUP_FAILED = dict(stdout=BANNER + b"Problem file: c:\\dos\\backup\\backup0", status=1)


def critical_error(n, **outcome):
    return Case(name="critical error answered Fail at call %d of a second run" % n,
                critical_error_at_call=n, **SECOND_RUN, **outcome)


DONE = dict(stdout=BANNER + backup_msg(b"c:\\t.txt", 0))
EDITED = {"t.txt": NEW, "dos/backup/backup0": OLD}
NOT_EDITED = dict(stdout=BANNER + backup_msg(b"c:\\t.txt", 0)
                  + b"Unable to rename 'temp.ffp' to c:\\t.txt\n",
                  stderr=b"Rename Error!" + FAILED, status=2,
                  after={"C": {"temp.ffp": NEW, "dos/backup/backup0": OLD}})

CASES += [
    critical_error(1, stderr=b"Unable to open file for backup." + FAILED, **BACKUP_FAILED),
    critical_error(2, stderr=b"Unable to write file for backup." + FAILED, **BACKUP_FAILED),
    critical_error(3, stderr=b"Unable to write file for backup." + FAILED, **BACKUP_FAILED),
    # The new copy is in place; the old one stays as TEMP.OLD, which the
    # run's next replace there would delete first.
    critical_error(4, **DONE, after={"C": dict(EDITED, **{"dos/backup/TEMP.OLD": PREVIOUS})}),
    critical_error(5, **NOT_EDITED),
    critical_error(6, **NOT_EDITED),
    critical_error(7, **DONE, after={"C": dict(EDITED, **{"TEMP.OLD": OLD})}),
    critical_error(8, **DONE, after={"C": EDITED}),
]
