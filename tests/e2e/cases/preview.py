"""The preview (--dry-run, -n): the format file is loaded and run as a real
run would, but nothing below the scratch directory changes (no backup, no
"temp.ffp", no directory, no lock file; every mode, inode and time as it
was). Each target whose text would change gets a unified diff; then one
summary line. Failures are reported as the real run reports them, with its
exit status.
"""

from e2e import BANNER, DIR, FIFO, HELP, Case, File, HardLink, Link, crlf


def header(dos_path, rel, drive=b"C"):
    host = b"\t{top}/" + drive + b"/" + rel + b"\n"
    return b"--- " + dos_path + host + b"+++ " + dos_path + host


def summary(files, lines):
    return b"morv: %s would change; %s changed nothing\n" % (
        b"1 file" if files == 1 else b"%d files" % files,
        b"1 edit line" if lines == 1 else b"%d edit lines" % lines)


def preview(name, fmt, drives, out, args=("--dry-run",), **kw):
    """A preview of fmt (C/job.fmt) on drives; out is what follows the
    banner on stdout."""
    return Case(name=name, fmt=fmt, drives=drives, args=list(args) + ["job.fmt"],
                stdout=BANNER + out, untouched=True, **kw)


def one_target(name, lines, before, out, more=None, **kw):
    """A preview of one block of edit lines on C/t.txt holding before;
    more adds entries to drive C."""
    return preview(name, b"~c:\\t.txt~\n" + lines + b"#end\n",
                   {"C": dict({"t.txt": before}, **(more or {}))}, out, **kw)


AUTOEXEC = crlf(b"@echo on\nmouse.com\nprompt $p$g\npath c:\\dos\n")
AUTOEXEC_JOB = (b"~c:\\autoexec.bat~\n"
                b"@echo on ^ @echo off\n"
                b"mouse.com ^\n"
                b"^ set temp=c:\\temp ^ prompt $p$g\n"
                b"#end\n")
AUTOEXEC_DIFF = (header(b"c:\\autoexec.bat", b"autoexec.bat")
                 + b"@@ -1,4 +1,4 @@\n"
                   b"-@echo on\n"
                   b"-mouse.com\n"
                   b"+@echo off\n"
                   b" prompt $p$g\n"
                   b"+set temp=c:\\temp\n"
                   b" path c:\\dos\n")

# Two digits each: no line is a leading part of another.
TWELVE = b"".join(b"line %02d\n" % n for n in range(1, 13))

CASES = [
    # --- the diff ---------------------------------------------------------------
    preview("replace, delete and insert in one hunk", AUTOEXEC_JOB,
            {"C": {"autoexec.bat": AUTOEXEC}}, AUTOEXEC_DIFF + summary(1, 0)),
    preview("-n is --dry-run", AUTOEXEC_JOB,
            {"C": {"autoexec.bat": AUTOEXEC}}, AUTOEXEC_DIFF + summary(1, 0),
            args=["-n"]),
    # Changes more than six unchanged lines apart are hunks of their own;
    # six or fewer between them make one hunk.
    one_target("changes far apart are two hunks",
               b"line 02 ^ two\nline 10 ^ ten\n", TWELVE,
               header(b"c:\\t.txt", b"t.txt")
               + b"@@ -1,5 +1,5 @@\n line 01\n-line 02\n+two\n line 03\n line 04\n line 05\n"
               + b"@@ -7,6 +7,6 @@\n line 07\n line 08\n line 09\n-line 10\n+ten\n"
               + b" line 11\n line 12\n" + summary(1, 0)),
    one_target("six unchanged lines between changes make one hunk",
               b"line 02 ^ two\nline 09 ^ nine\n", TWELVE,
               header(b"c:\\t.txt", b"t.txt")
               + b"@@ -1,12 +1,12 @@\n line 01\n-line 02\n+two\n"
               + b"".join(b" line %02d\n" % n for n in range(3, 9))
               + b"-line 09\n+nine\n line 10\n line 11\n line 12\n" + summary(1, 0)),
    one_target("a hunk of one line on each side leaves out the count",
               b"a ^ b\n", b"a\n",
               header(b"c:\\t.txt", b"t.txt") + b"@@ -1 +1 @@\n-a\n+b\n" + summary(1, 0)),
    one_target("deleting every line leaves an empty side",
               b"a ^\nb ^\n", b"a\nb\n",
               header(b"c:\\t.txt", b"t.txt") + b"@@ -1,2 +0,0 @@\n-a\n-b\n"
               + summary(1, 0)),
    # A last line without line feed keeps it missing through a rewrite; a
    # replacement or an appended line always has one.
    one_target("last line without line feed, on both sides",
               b"a ^ z\n", b"a\r\nb",
               header(b"c:\\t.txt", b"t.txt")
               + b"@@ -1,2 +1,2 @@\n-a\n+z\n b\n\\ No newline at end of file\n"
               + summary(1, 0)),
    one_target("replaced last line without line feed gets one",
               b"b ^ c\n", b"a\r\nb",
               header(b"c:\\t.txt", b"t.txt")
               + b"@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
               + summary(1, 0)),
    one_target("append after a last line without line feed",
               b"x ^ new ^ @\n", b"a\r\nb",
               header(b"c:\\t.txt", b"t.txt")
               + b"@@ -1,2 +1,3 @@\n a\n-b\n\\ No newline at end of file\n+b\n+new\n"
               + summary(1, 0)),
    # What a rewrite drops shows as changed lines: a lone carriage return,
    # and everything from a Ctrl-Z on.
    one_target("dropped carriage return and Ctrl-Z tail show in the diff",
               b"zzz ^\n", b"a\rb\r\nc\r\n\x1ad\r\n",
               header(b"c:\\t.txt", b"t.txt")
               + b"@@ -1,3 +1,2 @@\n-a\rb\n+ab\n c\n-\x1ad\n" + summary(1, 1)),

    # --- line ends, and edit lines that change nothing -------------------------
    one_target("only the line ends change",
               b"nothere ^ x\n", b"a\nb\n",
               b"morv: only the line ends of c:\\t.txt change (to CR LF)\n" + summary(1, 1)),
    one_target("nothing changes",
               b"nothere ^ x\nnothere ^\n^ x ^ nothere\n", crlf(b"a\nb\n"),
               summary(0, 3)),
    # A replace or insert that finds no line to replace but an anchor line
    # changes the text; the delete of a line that is not there does not.
    one_target("edit lines are counted one by one",
               b"zzz ^ new ^ a\nzzz ^\nb ^ c\n", crlf(b"a\nb\n"),
               header(b"c:\\t.txt", b"t.txt") + b"@@ -1,2 +1,3 @@\n a\n-b\n+new\n+c\n"
               + summary(1, 1)),

    # --- targets ------------------------------------------------------------------
    # A target named in two blocks gets one diff, from the disk to the end
    # of its last block, headed by its first name.
    preview("target named in two blocks",
            b"~c:\\t.txt~\na ^ one\n~C:\\T.TXT~\nb ^ two\n#end\n",
            {"C": {"t.txt": crlf(b"a\nb\n")}},
            header(b"c:\\t.txt", b"t.txt") + b"@@ -1,2 +1,2 @@\n-a\n-b\n+one\n+two\n"
            + summary(1, 0)),
    preview("two targets in block order, on two drives",
            b"~d:\\CONFIG.SYS~\nfiles=20 ^ files=40\n~c:\\t.txt~\nx ^\n#end\n",
            {"C": {"t.txt": crlf(b"x\ny\n")}, "D": {"config.sys": crlf(b"FILES=20\n")}},
            header(b"d:\\CONFIG.SYS", b"config.sys", b"D")
            + b"@@ -1 +1 @@\n-FILES=20\n+files=40\n"
            + header(b"c:\\t.txt", b"t.txt") + b"@@ -1,2 +1 @@\n-x\n y\n" + summary(2, 0)),
    # The host path shown is the file the run replaces: the link stays.
    preview("linked target is shown under the name the run replaces",
            b"~c:\\link.txt~\nmouse.com ^\n#end\n",
            {"C": {"link.txt": Link("data/real.txt"), "data/real.txt": b"mouse.com\r\nx\r\n"}},
            header(b"c:\\link.txt", b"data/real.txt") + b"@@ -1,2 +1 @@\n-mouse.com\n x\n"
            + summary(1, 0)),
    # Every name of one file is that file: the edits of each block that
    # reaches it make one diff, and the edit lines of a later block see
    # what the earlier ones left.
    *[preview("one file by two names: " + what, fmt, {"C": files},
              header(first, shown) + hunks + summary(1, 0))
      for what, fmt, files, first, shown, hunks in [
          ("a link and the file it names",
           b"~c:\\link.sys~\n@@files= ^ FILES=40\n~c:\\data\\config.sys~\nfiles=40 ^\n#end\n",
           {"link.sys": Link("data/config.sys"),
            "data/config.sys": crlf(b"files=20\nbuffers=10\n")},
           b"c:\\link.sys", b"data/config.sys", b"@@ -1,2 +1 @@\n-files=20\n buffers=10\n"),
          ("a linked directory and the directory",
           b"~c:\\ld\\t.txt~\na ^ one\n~c:\\data\\t.txt~\nb ^ two\n#end\n",
           {"ld": Link("data"), "data/t.txt": crlf(b"a\nb\n")},
           b"c:\\ld\\t.txt", b"data/t.txt", b"@@ -1,2 +1,2 @@\n-a\n-b\n+one\n+two\n"),
          ("a path through .. in capitals and the plain one",
           b"~c:\\dos\\..\\T.TXT~\na ^ one\n~c:\\t.txt~\nb ^ two\n#end\n",
           {"t.txt": crlf(b"a\nb\n")},
           b"c:\\dos\\..\\T.TXT", b"t.txt", b"@@ -1,2 +1,2 @@\n-a\n-b\n+one\n+two\n"),
      ]],
    # Started below the root of C: a relative target is found there.
    Case(name="relative target in the start directory",
         fmt=b"~config.sys~\nfiles=20 ^ files=40\n#end\n",
         drives={"C": {"sub/config.sys": b"files=20\r\n"}},
         cwd="C/sub", args=["-n", "../job.fmt"], untouched=True,
         stdout=BANNER + header(b"config.sys", b"sub/config.sys")
         + b"@@ -1 +1 @@\n-files=20\n+files=40\n" + summary(1, 0)),

    # --- failures, as the real run meets them ------------------------------------
    one_target("read-only target: the rename fails for each edit line",
               b"a ^\nb ^ c\n", File(b"a\nb\n", 0o444),
               b"Unable to rename 'temp.ffp' to c:\\t.txt\n" * 2 + summary(0, 0),
               stderr=b"Rename Error!: Permission denied\n" * 2, status=2),
    one_target("temp file that is a directory",
               b"a ^\n", b"a\nb\n", b"\nFilename - temp.ffp\n" + summary(0, 0),
               stderr=b"Unable to open temp file.: Is a directory\n", status=2,
               more={"temp.ffp": DIR}),
    one_target("read-only backup copy is fatal",
               b"a ^\n", b"a\nb\n", b"Problem file: c:\\dos\\backup\\backup0\n" + summary(0, 0),
               stderr=b"Unable to open file for backup.: Permission denied\n", status=1,
               more={"dos/backup/backup0": File(b"old", 0o444)}),
    # Directories a run writes in, as a user that their bits stop: the
    # backup directory, the directory of "temp.ffp", the target's own.
    one_target("backup directory not writable",
               b"a ^\n", b"a\nb\n", b"Problem file: c:\\dos\\backup\\backup0\n" + summary(0, 0),
               stderr=b"Unable to open file for backup.: Permission denied\n", status=1,
               more={"dos/backup": DIR}, modes={"C/dos/backup": 0o555}, unprivileged=True),
    # The backup directory cannot be made: its own reason, as the run says.
    one_target("dos directory not writable: no backup directory is made",
               b"a ^\n", b"a\nb\n", b"Problem file: c:\\dos\\backup\\backup0\n" + summary(0, 0),
               stderr=b"Unable to open file for backup.: Permission denied\n", status=1,
               modes={"C/dos": 0o555}, unprivileged=True),
    preview("directory of temp.ffp not writable",
            b"~c:\\data\\t.txt~\na ^\nb ^ c\n#end\n", {"C": {"data/t.txt": b"a\nb\n"}},
            b"\nFilename - temp.ffp\n" * 2 + summary(0, 0),
            stderr=b"Unable to open temp file.: Permission denied\n" * 2, status=2,
            modes={"C": 0o555}, unprivileged=True),
    preview("target's directory not writable: the rename fails",
            b"~c:\\data\\t.txt~\na ^\nb ^ c\n#end\n", {"C": {"data/t.txt": b"a\nb\n"}},
            b"Unable to rename 'temp.ffp' to c:\\data\\t.txt\n" * 2 + summary(0, 0),
            stderr=b"Rename Error!: Permission denied\n" * 2, status=2,
            modes={"C/data": 0o555}, unprivileged=True),
    # The preview's output is its result.
    Case(name="output that cannot be written ends the preview with status 1",
         fmt=b"~c:\\t.txt~\na ^\n#end\n", drives={"C": {"t.txt": crlf(b"a\nb\n")}},
         args=["-n", "job.fmt"], untouched=True, console="stdout to /dev/full",
         stdout=b"", status=1,
         stderr=b"morv: the preview could not be written: No space left on device\n"),
    # Never opened for writing, never waited on.
    preview("target that is a FIFO",
            b"~c:\\pipe~\nx ^\n#end\n", {"C": {"pipe": FIFO}},
            b"Problem file: c:\\pipe\n" + summary(0, 0),
            stderr=b"Unable to open file for backup.: not a regular file\n", status=1),
    one_target("temp file with another name is refused",
               b"a ^\n", b"a\nb\n", b"\nFilename - temp.ffp\n" + summary(0, 0),
               stderr=b"Unable to open temp file.: the file has other links\n", status=2,
               more={"other.txt": b"precious\n", "temp.ffp": HardLink("other.txt")}),
    # A backup copy is always a new file: a name it shares goes, the file
    # stays.
    one_target("backup copy with another name is made anew",
               b"a ^\n", crlf(b"a\nb\n"),
               header(b"c:\\t.txt", b"t.txt") + b"@@ -1,2 +1 @@\n-a\n b\n" + summary(1, 0),
               more={"other.txt": b"precious\n",
                     "dos/backup/backup0": HardLink("other.txt")}),
    Case(name="no dos directory: the backup fails and none is made",
         fmt=b"~c:\\t.txt~\na ^\n#end\n", drives={"C": {"t.txt": b"a\nb\n"}},
         no_dos=True, args=["-n", "job.fmt"], untouched=True,
         stdout=BANNER + b"Problem file: c:\\dos\\backup\\backup0\n" + summary(0, 0),
         stderr=b"Unable to open file for backup.: No such file or directory\n", status=1),
    # A run that ends fatally has still edited the blocks before: the
    # preview shows them after the failure's report.
    preview("missing second target: the first is shown",
            b"~c:\\t.txt~\na ^\n~c:\\nothere.txt~\nx ^\n#end\n",
            {"C": {"t.txt": crlf(b"a\nb\n")}},
            b"Problem file: c:\\nothere.txt\n" + header(b"c:\\t.txt", b"t.txt")
            + b"@@ -1,2 +1 @@\n-a\n b\n" + summary(1, 0),
            stderr=b"Unable to open file for backup.: No such file or directory\n",
            status=1),
    preview("drive check failure",
            b"~q:\\x.txt~\na ^\n#end\n", {},
            b"\nError! Unable to change drive, check your path line.\n" + summary(0, 0),
            stderr=b"morv: drive Q: of q:\\x.txt is not mapped; set MORV_DRIVE_Q to its directory\n",
            status=1),
    # The format file's errors come from the loader: no run, no summary.
    preview("format error: no end marker",
            b"~c:\\t.txt~\na ^\n", {"C": {"t.txt": b"a\n"}},
            b"\n'#end' not detected in JOB.FMT, aborting!\n", status=1),

    # --- colour -----------------------------------------------------------------
    one_target("--color=always colours as diffs are coloured",
               b"b ^ c\n", crlf(b"a\nb\n"),
               b"\033[1m--- c:\\t.txt\t{top}/C/t.txt\033[m\n"
               b"\033[1m+++ c:\\t.txt\t{top}/C/t.txt\033[m\n"
               b"\033[36m@@ -1,2 +1,2 @@\033[m\n a\n\033[31m-b\033[m\n\033[32m+c\033[m\n"
               + summary(1, 0), args=["--dry-run", "--color=always"]),
    one_target("--color=always before --dry-run, and over NO_COLOR",
               b"b ^\n", crlf(b"b\n"),
               b"\033[1m--- c:\\t.txt\t{top}/C/t.txt\033[m\n"
               b"\033[1m+++ c:\\t.txt\t{top}/C/t.txt\033[m\n"
               b"\033[36m@@ -1 +0,0 @@\033[m\n\033[31m-b\033[m\n" + summary(1, 0),
               args=["--color=always", "-n"], env={"NO_COLOR": "1"}),
    *[one_target("no colour with " + " ".join(args),
                 b"b ^\n", crlf(b"b\n"),
                 header(b"c:\\t.txt", b"t.txt") + b"@@ -1 +0,0 @@\n-b\n" + summary(1, 0),
                 args=args)
      for args in [["--dry-run", "--color=never"], ["--color=auto", "-n"],
                   ["-n", "--color=never"]]],

    # --- other command lines show the help pages and fail ----------------------------
    # (One argument is still a format file's name, whatever it reads.)
    *[Case(name="one argument %s is a format file's name" % arg, fmt=AUTOEXEC_JOB,
           drives={"C": {"autoexec.bat": AUTOEXEC}}, args=[arg], untouched=True,
           status=1, stderr=b"Unable to open text file.: No such file or directory\n")
      for arg in ["-n", "--dry-run", "--color=never"]],
    *[Case(name="help for " + " ".join(args), fmt=AUTOEXEC_JOB,
           drives={"C": {"autoexec.bat": AUTOEXEC}}, args=args, stdout=HELP,
           untouched=True, status=1)
      for args in [["--dry-run", "job.fmt", "job.fmt"],
                   ["job.fmt", "--dry-run"],
                   ["--color=never", "job.fmt"],
                   ["--dry-run", "--dry-run", "job.fmt"],
                   ["-n", "--dry-run", "job.fmt"],
                   ["--dry-run", "--color=blue", "job.fmt"],
                   ["--dry-run", "--color", "job.fmt"],
                   ["--dry-run", "--color=never", "--color=never", "job.fmt"],
                   ["--DRY-RUN", "job.fmt"],
                   ["-N", "job.fmt"],
                   ["--dry-run", "--help"],
                   ["--dry-run", "--version"],
                   ["--color=never", "-n"],
                   ["-n", "--dry-run"],
                   ["-n", "--color=never", "--color=never"],
                   ["-n", "--color=always", "x", "job.fmt"],
                   ["--dry-ru", "job.fmt"]]],
]
