"""Ctrl-C and Ctrl-Break on DOS do not stop a run: a run stopped half way
through a file would leave a partial backup copy or "temp.ffp" behind. The
key is pressed as DOS finds it, at the program's n-th write to a file: the
backup copy and the rewrite each take a dozen writes of this target."""

from e2e import BANNER, DIR, Case, backup_msg, crlf

TEXT = b"".join(b"set line%04d=%s\n" % (i, b"x" * 8) for i in range(1600))
TEXT = TEXT[:len(TEXT) // 2] + b"mouse.com\n" + TEXT[len(TEXT) // 2:]

CASES = [
    Case(name="Ctrl-C while " + what + " does not stop the run",
         fmt=b"~c:\\t.txt~\nmouse.com ^\n#end\n",
         drives={"C": {"t.txt": TEXT}},
         stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
         after={"C": {"t.txt": crlf(TEXT.replace(b"mouse.com\n", b"")), "dos/backup": DIR,
                      "dos/backup/backup0": TEXT}},
         ctrl_c_at_write=n)
    for what, n in [("the backup copy is written", 3), ("temp.ffp is written", 20)]
]
