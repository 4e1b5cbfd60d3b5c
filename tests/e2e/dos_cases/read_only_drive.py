"""Cases only MORV.EXE has: a drive that takes no writes, mounted as a
CD-ROM. A preview on DOS foresees what the files tell (its files are
read-only, so the rename would be refused); it cannot foresee what only a
write meets, and the run stops earlier, where temp.ffp cannot be made
(DOSBox words that as a missing file). The README says so."""

from e2e import BANNER, DIR, Case, backup_msg

JOB = dict(fmt=b"~e:\\t.txt~\nb ^\n#end\n", drives={"E": {"t.txt": b"a\nb\n"}},
           read_only_drives=["E"])

CASES = [
    Case(name="run on a CD-ROM drive cannot make temp.ffp", **JOB,
         stdout=BANNER + backup_msg(b"e:\\t.txt", 0) + b"\nFilename - temp.ffp\n",
         stderr=b"Unable to open temp file.: No such file or directory\n", status=2,
         after={"C": {"dos/backup": DIR, "dos/backup/backup0": b"a\nb\n"}}),
    Case(name="preview on a CD-ROM drive foresees the refused rename", **JOB,
         args=["-n", "job.fmt"],
         stdout=BANNER + b"Unable to rename 'temp.ffp' to e:\\t.txt\n"
         b"morv: 0 files would change; 0 edit lines changed nothing\n",
         stderr=b"Rename Error!: Permission denied\n", status=2),
]
