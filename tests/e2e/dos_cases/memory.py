"""Cases only MORV.EXE has: its 64 KB data segment. A line that fits is
edited whole; a line too long for the memory left is a read error with the
system text of ENOMEM, never a crash or a cut line, and leaves no
"temp.ffp" behind."""

from e2e import BANNER, DIR, Case, backup_msg, crlf

NO_MEMORY = b"Unable to read text file.: Cannot allocate memory\n"
TARGET = b"c:\\t.txt"


def long_line(n):
    return b"x" * n + b"\n"


CASES = [
    Case(name="line of 9 KB is copied whole past a short edit line",
         fmt=b"~c:\\t.txt~\nb ^\n#end\n",
         drives={"C": {"t.txt": long_line(9000) + b"b\n"}},
         stdout=BANNER + backup_msg(TARGET, 0),
         after={"C": {"t.txt": crlf(long_line(9000)), "dos/backup": DIR,
                      "dos/backup/backup0": long_line(9000) + b"b\n"}}),
    Case(name="line of 8 KB matched by an edit line of 8 KB",
         fmt=b"~c:\\t.txt~\n" + b"x" * 8000 + b" ^ short\nb ^\n#end\n",
         drives={"C": {"t.txt": long_line(8000) + b"b\n"}},
         stdout=BANNER + backup_msg(TARGET, 0),
         after={"C": {"t.txt": crlf(b"short\n"), "dos/backup": DIR,
                      "dos/backup/backup0": long_line(8000) + b"b\n"}}),
    Case(name="target line too long for the memory left",
         fmt=b"~c:\\t.txt~\nb ^\n#end\n",
         drives={"C": {"t.txt": b"a\n" + long_line(30000) + b"b\n"}},
         stdout=BANNER + backup_msg(TARGET, 0) + b"\nFilename - c:\\t.txt\n",
         stderr=NO_MEMORY, status=2,
         after={"C": {"dos/backup": DIR,
                      "dos/backup/backup0": b"a\n" + long_line(30000) + b"b\n"}}),
    Case(name="format file line too long for the memory left",
         fmt=b"~c:\\t.txt~\n" + b"x" * 30000 + b" ^ y\n#end\n",
         drives={"C": {"t.txt": b"a\n"}},
         stderr=NO_MEMORY, status=1),
    # Each rewrite takes its blocks and the long line from the heap and
    # gives them back: memory that leaked or stayed in pieces would run out
    # by the third.
    Case(name="eight rewrites of a 9 KB line reuse the same memory",
         fmt=b"~c:\\t.txt~\n" + b"".join(b"n%d ^\n" % i for i in range(8)) + b"#end\n",
         drives={"C": {"t.txt": long_line(9000) + b"b\n" + long_line(8000)}},
         stdout=BANNER + backup_msg(TARGET, 0),
         after={"C": {"t.txt": crlf(long_line(9000) + b"b\n" + long_line(8000)),
                      "dos/backup": DIR,
                      "dos/backup/backup0": long_line(9000) + b"b\n" + long_line(8000)}}),
    # A preview holds the whole target and its diff.
    Case(name="preview of a target too large for the memory left",
         fmt=b"~c:\\t.txt~\nb ^\n#end\n",
         drives={"C": {"t.txt": crlf(long_line(78) * 100)}},
         args=["--dry-run", "job.fmt"],
         stderr=NO_MEMORY, status=1),
    # The job is held once, parsed: a full one of short edit lines fits.
    Case(name="full job of 10 blocks of 29 short edit lines",
         fmt=b"".join(b"~c:\\t%d.txt~\n" % n +
                      b"".join(b"line %02d ^ new %02d\n" % (i, i) for i in range(29))
                      for n in range(10)) + b"#end\n",
         drives={"C": {"t%d.txt" % n: b"line 00\n" for n in range(10)}},
         stdout=BANNER + b"".join(backup_msg(b"c:\\t%d.txt" % n, n) for n in range(10)),
         after={"C": dict({"t%d.txt" % n: crlf(b"new 00\n") for n in range(10)},
                          **{"dos/backup": DIR},
                          **{"dos/backup/backup%d" % n: b"line 00\n" for n in range(10)})}),
]
