"""Cases only MORV.EXE has: its memory. The heap is the data segment's
room and the largest block DOS gives above it (in DOSBox as the harness
starts it, about 450 KB). A line that fits is edited whole; a line too long
for the memory left is a read error with the system text of ENOMEM, never
a crash or a cut line, and leaves no "temp.ffp" behind. Each limit is shown
by a case just inside it and one just outside."""

from e2e import BANNER, DIR, Case, backup_msg, crlf

NO_MEMORY = b"Unable to read text file.: Cannot allocate memory\n"
TARGET = b"c:\\t.txt"
# A preview that runs out names the target it was busy with.
PREVIEW_NO_MEMORY = dict(stdout=BANNER + b"\nFilename - c:\\t.txt\n", stderr=NO_MEMORY,
                         status=1)


def long_line(n):
    return b"x" * n + b"\n"


def copied_whole(name, kept, **kw):
    """A run that deletes the line after kept: kept is copied whole."""
    text = kept + b"b\n"
    return Case(name=name, fmt=b"~c:\\t.txt~\nb ^\n#end\n",
                drives={"C": {"t.txt": text}},
                stdout=BANNER + backup_msg(TARGET, 0),
                after={"C": {"t.txt": crlf(kept), "dos/backup": DIR,
                             "dos/backup/backup0": text}}, **kw)


def line_too_long(name, text, **kw):
    """A target line past the memory: the target unchanged, its copy made."""
    return Case(name=name, fmt=b"~c:\\t.txt~\nb ^\n#end\n",
                drives={"C": {"t.txt": text}},
                stdout=BANNER + backup_msg(TARGET, 0) + b"\nFilename - c:\\t.txt\n",
                stderr=NO_MEMORY, status=2,
                after={"C": {"dos/backup": DIR, "dos/backup/backup0": text}}, **kw)


def full_job(width):
    """10 blocks of 29 edit lines, each edit line width characters long."""
    def search(i):
        return b"l" * (width - 12) + b"%02d" % i
    fmt = b"".join(b"~c:\\t%d.txt~\n" % n +
                   b"".join(search(i) + b" ^ new %02d\n" % i for i in range(29))
                   for n in range(10)) + b"#end\n"
    return fmt, {"t%d.txt" % n: search(0) + b"\n" for n in range(10)}


def preview_of(lines, width=78):
    """A preview that changes the first of 1 + lines lines of width
    characters (width + 2 bytes each with CR LF)."""
    before = b"b\r\n" + crlf(long_line(width)) * lines
    return dict(fmt=b"~c:\\t.txt~\nb ^ c\n#end\n", drives={"C": {"t.txt": before}},
                args=["--dry-run", "job.fmt"])


def every_line_changed(lines, width):
    """A preview that replaces every one of lines lines of width
    characters (width + 2 bytes each with CR LF) by another as long: its
    diff removes them all and adds the new ones."""
    old = [b"REM %0*d" % (width - 4, i) for i in range(lines)]
    new = b":: " + b"c" * (width - 3)
    diff = (b"--- c:\\t.txt\t{top}/C/t.txt\n+++ c:\\t.txt\t{top}/C/t.txt\n"
            + b"@@ -1,%d +1,%d @@\n" % (lines, lines)
            + b"".join(b"-" + line + b"\n" for line in old) + (b"+" + new + b"\n") * lines
            + b"morv: 1 file would change; 0 edit lines changed nothing\n")
    return dict(fmt=b"~c:\\t.txt~\n@@rem ^ " + new + b"\n#end\n",
                drives={"C": {"t.txt": b"".join(line + b"\r\n" for line in old)}},
                args=["--dry-run", "job.fmt"], stdout=BANNER + diff)


def preview_diff(width=78):
    return (b"--- c:\\t.txt\t{top}/C/t.txt\n+++ c:\\t.txt\t{top}/C/t.txt\n"
            b"@@ -1,4 +1,4 @@\n-b\n+c\n" + (b" " + long_line(width)) * 3
            + b"morv: 1 file would change; 0 edit lines changed nothing\n")

FULL_JOB, FULL_JOB_TARGETS = full_job(127)
LARGE_JOB, LARGE_JOB_TARGETS = full_job(2000)

CASES = [
    # A line grows by doubling: 128 KB is the last size that leaves room for
    # the copies a run makes of it.
    copied_whole("line of 128 000 bytes is copied whole past a short edit line",
                 long_line(128000)),
    line_too_long("target line too long for the memory left",
                  b"a\n" + long_line(140000) + b"b\n"),
    Case(name="line of 64 KB matched by an edit line of 64 KB",
         fmt=b"~c:\\t.txt~\n" + b"x" * 65536 + b" ^ short\nb ^\n#end\n",
         drives={"C": {"t.txt": long_line(65536) + b"b\n"}},
         stdout=BANNER + backup_msg(TARGET, 0),
         after={"C": {"t.txt": crlf(b"short\n"), "dos/backup": DIR,
                      "dos/backup/backup0": long_line(65536) + b"b\n"}}),
    Case(name="format file line too long for the memory left",
         fmt=b"~c:\\t.txt~\n" + b"x" * 100000 + b" ^ y\n#end\n",
         drives={"C": {"t.txt": b"a\n"}},
         stderr=NO_MEMORY, status=1),
    # Each rewrite takes its blocks and the long line from the heap and
    # gives them back: memory that leaked or stayed in pieces would run out
    # by the third.
    Case(name="eight rewrites of a 100 KB line reuse the same memory",
         fmt=b"~c:\\t.txt~\n" + b"".join(b"n%d ^\n" % i for i in range(8)) + b"#end\n",
         drives={"C": {"t.txt": long_line(100000) + b"b\n" + long_line(90000)}},
         stdout=BANNER + backup_msg(TARGET, 0),
         after={"C": {"t.txt": crlf(long_line(100000) + b"b\n" + long_line(90000)),
                      "dos/backup": DIR,
                      "dos/backup/backup0": long_line(100000) + b"b\n" + long_line(90000)}}),
    # A preview holds the target's text before the run once (its backup
    # copy), its new text, and for the diff where each line ends and the
    # edit script: about 30 bytes a line besides the texts, so that short
    # lines reach a little less.
    Case(name="preview of a 92 KB target", stdout=BANNER + preview_diff(),
         **preview_of(1150)),
    Case(name="preview of a target too large for the memory left",
         **PREVIEW_NO_MEMORY, **preview_of(1500)),
    Case(name="preview of an 80 KB target of 10-byte lines",
         stdout=BANNER + preview_diff(8), **preview_of(8000, 8)),
    Case(name="preview of a 95 KB target of 10-byte lines, too large for the memory left",
         **PREVIEW_NO_MEMORY, **preview_of(9500, 8)),
    # The diff's search keeps as many points as the memory left holds, and
    # searches again from where it got: its points grow with the square of
    # the lines that change. The edit script grows with them too, so that
    # shorter lines reach less.
    Case(name="preview of 130 lines that all change", **every_line_changed(130, 7)),
    Case(name="preview of a 100 KB target of 80-byte lines that all change",
         **every_line_changed(1280, 78)),
    Case(name="preview of a 60 KB target of 25-byte lines that all change",
         **every_line_changed(2400, 23)),
    Case(name="preview of a 30 KB target of 10-byte lines that all change",
         **every_line_changed(3000, 8)),
    # The job is held once, parsed: a full one of edit lines of 127
    # characters fits, one of 2000-character lines does not.
    Case(name="full job of 10 blocks of 29 edit lines of 127 characters",
         fmt=FULL_JOB, drives={"C": FULL_JOB_TARGETS},
         stdout=BANNER + b"".join(backup_msg(b"c:\\t%d.txt" % n, n) for n in range(10)),
         after={"C": dict({"t%d.txt" % n: crlf(b"new 00\n") for n in range(10)},
                          **{"dos/backup": DIR},
                          **{"dos/backup/backup%d" % n: FULL_JOB_TARGETS["t%d.txt" % n]
                             for n in range(10)})}),
    Case(name="job of 10 blocks of 29 edit lines of 2000 characters",
         fmt=LARGE_JOB, drives={"C": LARGE_JOB_TARGETS},
         stderr=b"morv: Cannot allocate memory\n", status=1),
    # Another program holds all but about 40 KB above the data segment:
    # what fits still runs, what does not is reported as ever.
    copied_whole("line of 16 KB with little memory free", long_line(16000),
                 dos_memory_held=400),
    line_too_long("line of 60 KB with little memory free",
                  b"a\n" + long_line(60000) + b"b\n", dos_memory_held=400),
]
