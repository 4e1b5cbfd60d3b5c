"""What the documents say the program does, claim by claim, as runs.

Each claim is a dict:
  where   the document and the part of it that says so
  claim   what it says, in short
  drive   the files of drive C before the first step ({path: bytes}), or
          EXAMPLE_DRIVE for a copy of examples/drive_c; c:\\dos is there
          unless "dos" is False; with "image", drive C is a floppy image
          of those files, /srv/dos/hdd.img (made by mkfs.fat and mtools,
          skipped without them)
  steps   in order: ("fmt", name, bytes) writes a format file in the
          start directory (beside drive C); ("put", path, bytes) writes a
          file of drive C; ("copy", from, to) copies one; ("fifo", path,
          None) makes a FIFO there; ("lock", path, None or bytes) holds a
          lock on that directory, or file of those bytes, of drive C (made
          when missing), as
          another run or program would, until the claim's last run has
          ended; ("link", path, target) makes a symbolic link there that
          belongs to another user than root (only root can: the claim is
          skipped otherwise); ("morv", args[, file for the output[, the
          directory of drive C to start in]])
          runs morv in the start directory, with "env" added to its
          environment and, where "fsize" is given, that file size limit
  read_only  paths of drive C made read-only before the first step
  expect  what the last run shows: "status", texts found in "out" (the
          output stream) and "err" (the error stream), texts found in
          neither ("absent"), "out_is" for the whole output, and "files",
          drive C's files afterwards ({path: bytes}, None for no file)

In every text the drive's host directory reads /srv/dos/c, and the start
directory /srv/dos.

docs_test.py runs every claim, and checks that every message the
documents quote is printed by one of these runs (or by one of its own),
but for the few in QUOTED_ELSEWHERE, which only other hosts or conditions
this test cannot make show.
"""

EXAMPLE_DRIVE = "examples/drive_c"

BANNER = ("\nMorvane V1.2b - Copyright (c) the MORV developers.\n"
          "                    Free to use and share; no warranty.\n\n")
PAGE_1 = "The purpose of the program is to allow modification of up to 10\n"
OPTIONS = "\nOptions, given before the format file"
NO_FORMAT_FILE = "Unable to open text file.: No such file or directory"

CONFIG = {"config.sys": b"FILES=20\r\n"}
JOB = b"~c:\\config.sys~\n@@files= ^ FILES=40\n#end\n"
README_UNDO_JOB = b"~c:\\autoexec.bat~\nmouse.com ^\n#end\n"


def lines(*texts):
    """A file of CR LF lines."""
    return b"".join(t + b"\r\n" for t in texts)


def morv(*args, output=None, start=None):
    """A run of morv; its output to that file, started in that directory
    of drive C ("" its root) rather than beside it; "{top}" in an argument
    is the directory beside drive C, where the format files are."""
    return ("morv", list(args), output, start)


def fmt(data, name="job.fmt"):
    return ("fmt", name, data)


def delete_claim(where, edit, kept, gone):
    """A delete on a file of the lines gone and kept leaves kept."""
    return {"where": where, "claim": "%r deletes %r, keeps %r" % (edit, gone, kept),
            "drive": {"t.txt": lines(*(gone + kept))},
            "steps": [fmt(b"~c:\\t.txt~\n" + edit + b"\n#end\n"), morv("job.fmt")],
            "expect": {"status": 0, "files": {"t.txt": lines(*kept)}}}


def wrong_command_line(where, *args):
    """The three pages only, status 1."""
    return {"where": where, "claim": "morv %s shows the pages only and exits 1" % " ".join(args),
            "drive": CONFIG, "steps": [fmt(JOB), morv(*args)],
            "expect": {"status": 1, "out": [PAGE_1, "Press any key..."],
                       "absent": [OPTIONS, "Morvane"], "files": CONFIG}}


def lone_argument(arg):
    """One argument is the format file's name, whatever it looks like."""
    return {"where": "README.md, help; morv(1) DESCRIPTION",
            "claim": "morv %s alone is a format file's name" % arg,
            "drive": {}, "steps": [morv(arg)],
            "expect": {"status": 1, "out": [BANNER], "err": [NO_FORMAT_FILE],
                       "absent": [PAGE_1]}}


CLAIMS = [
    # --- the command line ----------------------------------------------------
    wrong_command_line("README.md, help; morv(1) DESCRIPTION", "--dry-ru", "job.fmt"),
    wrong_command_line("README.md, help", "--", "job.fmt"),
    wrong_command_line("README.md, help", "--undo", "--color=never", "job.fmt"),
    wrong_command_line("README.md, Preview", "-n", "--color=sometimes", "job.fmt"),
    wrong_command_line("morv(1) DESCRIPTION", "job.fmt", "-n"),
    lone_argument("--dry-ru"),
    lone_argument("--hlep"),
    lone_argument("-?"),
    lone_argument("-n"),
    lone_argument("--undo"),
    {"where": "README.md, help", "claim": "--help adds the options, --undo among them",
     "drive": {}, "steps": [morv("--help")],
     "expect": {"status": 0, "out": [PAGE_1, OPTIONS, " --dry-run or -n ", " --color=WHEN ",
                                     " --undo ", " --version ", "Drives: MORV_DRIVE_C=",
                                     "Exit status: 0"]}},
    {"where": "README.md, help; morv(1) DESCRIPTION",
     "claim": "pages that do not wait print the prompt, the next page on its line",
     "drive": {}, "steps": [morv()],
     "expect": {"status": 0,
                "out": ["Press any key..The command 'MORV ' must be followed",
                        "Press any key...\nSome helpful suggestions"]}},
    {"where": "README.md, help", "claim": "--version prints the banner only",
     "drive": {}, "steps": [morv("--version")], "expect": {"status": 0, "out_is": BANNER}},
    {"where": "README.md, Preview", "claim": "--color=auto is taken",
     "drive": CONFIG, "steps": [fmt(JOB), morv("-n", "--color=auto", "job.fmt")],
     "expect": {"status": 0, "out": ["-FILES=20\n+FILES=40\n"], "files": CONFIG}},

    # --- edit lines -----------------------------------------------------------
    delete_claim("README.md, The format file", b"mouse.com ^",
                 [b"  mouse.com"], [b"MOUSE.COM", b"mouse", b"m"]),
    delete_claim("README.md, The format file", b" mouse.com ^",
                 [b"mouse.com"], [b" mouse.com", b" "]),
    delete_claim("README.md, The format file; docs/format.md, Edit lines; morv(1)",
                 b"mouse.com ^", [b"mouse.com^"], [b"mouse.com", b"mouse.com "]),
    delete_claim("README.md, The format file; docs/format.md, Edit lines; morv(1)",
                 b"mouse.com^", [b"mouse.com "], [b"mouse.com", b"mouse.com^"]),
    delete_claim("docs/format.md, Edit lines", b"mouse.com ^",
                 [b"LH MOUSE.COM", b"  mouse.com"], [b"MOUSE.COM", b"mouse", b"mouse.com "]),
    {"where": "docs/format.md, Edit lines; README.md, Troubleshooting",
     "claim": "a blank after a delete's caret makes a replace with an empty text",
     "drive": {"t.txt": lines(b"mouse.com", b"mouse.com ", b"mouse.com^")},
     "steps": [fmt(b"~c:\\t.txt~\nmouse.com ^ \n#end\n"), morv("job.fmt")],
     "expect": {"status": 0, "files": {"t.txt": lines(b"", b"", b"mouse.com^")}}},
    {"where": "README.md, The format file; morv(1) EDIT LINES", "claim": "a^b is a ^ b",
     "drive": {"t.txt": lines(b"ECHO ON")},
     "steps": [fmt(b"~c:\\t.txt~\necho on^echo off\n#end\n"), morv("job.fmt")],
     "expect": {"status": 0, "files": {"t.txt": lines(b"echo off")}}},
    {"where": "docs/format.md, Edit lines; morv(1) Replace or append",
     "claim": "a replace or append whose new line begins with its text runs twice as once",
     "drive": {"t.txt": lines(b"BUFFERS=15")},
     "steps": [fmt(b"~c:\\t.txt~\n@@FILES= ^ FILES=40 ^ @\n#end\n"),
               morv("job.fmt"), morv("job.fmt")],
     "expect": {"status": 0, "files": {"t.txt": lines(b"BUFFERS=15", b"FILES=40")}}},
    {"where": "docs/format.md, Edit lines; morv(1) Replace or append",
     "claim": "@@FOO ^ BAR=1 ^ @ on FOO=1, run twice, leaves BAR=1 twice",
     "drive": {"t.txt": lines(b"FOO=1")},
     "steps": [fmt(b"~c:\\t.txt~\n@@FOO ^ BAR=1 ^ @\n#end\n"), morv("job.fmt"), morv("job.fmt")],
     "expect": {"status": 0, "files": {"t.txt": lines(b"BAR=1", b"BAR=1")}}},

    # --- drives and paths -------------------------------------------------------
    {"where": "README.md, Drives and paths; morv(1) DRIVES AND PATHS",
     "claim": "~c:\\Config.Sys~ takes CONFIG.SYS over config.sys",
     "drive": {"config.sys": lines(b"a"), "CONFIG.SYS": lines(b"b")},
     "steps": [fmt(b"~c:\\Config.Sys~\n^ X ^ b\n^ Y ^ a\n#end\n"), morv("job.fmt")],
     "expect": {"status": 0, "files": {"CONFIG.SYS": lines(b"b", b"X"),
                                       "config.sys": lines(b"a")}}},
    {"where": "README.md, Drives and paths; morv(1) DIAGNOSTICS",
     "claim": "the hint for a drive variable that names no directory",
     "drive": {}, "env": {"MORV_DRIVE_D": "nowhere"},
     "steps": [fmt(b"~d:\\config.sys~\n#end\n"), morv("job.fmt")],
     "expect": {"status": 1, "out": ["Error! Unable to change drive, check your path line."],
                "err": ["morv: drive D: of d:\\config.sys is not mapped: "
                        "MORV_DRIVE_D names /srv/dos/nowhere, which does not exist"]}},
    {"where": "docs/format.md, Troubleshooting; README.md; morv(1) DIAGNOSTICS",
     "claim": "the format file's name in messages: in capitals, its path included",
     "drive": CONFIG, "steps": [fmt(b"~c:\\config.sys~\nx ^\n", "sub/job.fmt"),
                                morv("sub/job.fmt")],
     "expect": {"status": 1, "out": ["'#end' not detected in SUB/JOB.FMT, aborting!"]}},

    # --- preview ----------------------------------------------------------------
    {"where": "README.md, Preview; morv(1) PREVIEW", "claim": "files whose line ends alone change",
     "drive": {"config.sys": b"FILES=20\n", "autoexec.bat": b"@ECHO OFF\n"},
     "steps": [fmt(b"~c:\\config.sys~\nnothing ^ x\n~c:\\autoexec.bat~\nnothing ^ x\n#end\n"),
               morv("-n", "job.fmt")],
     "expect": {"status": 0,
                "out": ["morv: only the line ends of c:\\config.sys change (to CR LF)\n",
                        "morv: only the line ends of c:\\autoexec.bat change (to CR LF)\n"]}},
    {"where": "README.md, Preview; morv(1) PREVIEW", "claim": "a last line without a line feed",
     "drive": {"config.sys": b"FILES=20"},
     "steps": [fmt(JOB), morv("-n", "job.fmt")],
     "expect": {"status": 0, "out": ["-FILES=20\n\\ No newline at end of file\n+FILES=40\n"]}},
    {"where": "README.md, Disk images as drives; morv(1) PREVIEW",
     "claim": "a preview header names the image's absolute path and the file inside",
     "drive": {"CONFIG.SYS": b"FILES=20\r\n"}, "image": True,
     "steps": [fmt(JOB), morv("-n", "job.fmt")],
     "expect": {"status": 0, "out": ["--- c:\\config.sys\t/srv/dos/hdd.img:\\CONFIG.SYS\n"]}},
    {"where": "docs/format.md, Troubleshooting", "claim": "the count of edit lines that changed nothing",
     "drive": CONFIG, "steps": [fmt(b"~c:\\config.sys~\n@@files= ^ FILES=40\necho on ^ echo off\n#end\n"),
                                morv("-n", "job.fmt")],
     "expect": {"status": 0, "out": ["morv: 1 file would change; 1 edit line changed nothing\n"]}},
    {"where": "README.md, Preview; morv(1) PREVIEW", "claim": "a preview that cannot be written",
     "drive": CONFIG, "steps": [fmt(JOB), morv("-n", "job.fmt", output="/dev/full")],
     "expect": {"status": 1,
                "err": ["morv: the preview could not be written: No space left on device\n"]}},

    # --- runs and their messages ------------------------------------------------
    {"where": "README.md, File safety", "claim": "a target that is no regular file",
     "drive": {}, "steps": [("fifo", "fifo.txt", None), fmt(b"~c:\\fifo.txt~\nx ^\n#end\n"),
                            morv("job.fmt")],
     "expect": {"status": 1, "err": ["Unable to open file for backup.: not a regular file"],
                "out": ["Problem file: c:\\fifo.txt"]}},
    {"where": "docs/format.md, Edit lines; morv(1)", "claim": "a UTF-16 target is refused",
     "drive": {"t.txt": b"\xff\xfea\x00\r\x00\n\x00"},
     "steps": [fmt(b"~c:\\t.txt~\nx ^\n#end\n"), morv("job.fmt")],
     "expect": {"status": 1,
                "err": ["Unable to open file for backup.: the file is UTF-16 or UTF-32 text"]}},
    {"where": "README.md, MORV.EXE for DOS; morv(1) THE FORMAT FILE",
     "claim": "a format file of UTF-16 that is not valid",
     "drive": CONFIG, "steps": [fmt(b"\xff\xfe\x00\xd8"), morv("job.fmt")],
     "expect": {"status": 1, "err": ["Unable to open text file.: Invalid or incomplete "
                                     "multibyte or wide character"]}},
    {"where": "morv(1) EXIT STATUS", "claim": "a run record that cannot be written: status 2",
     "drive": {"t.txt": lines(b"x")}, "fsize": 40,
     "steps": [fmt(b"~c:\\t.txt~\nx ^\n#end\n"), morv("job.fmt")],
     "expect": {"status": 2, "err": ["Unable to write run record.: File too large"]}},

    # --- runs for programs ---------------------------------------------------------
    {"where": "README.md, Runs for programs; morv(1)", "claim": "--if-needed with nothing to do",
     "drive": CONFIG, "steps": [fmt(b"~c:\\config.sys~\nnothing ^ x\n#end\n"),
                                morv("--if-needed", "job.fmt")],
     "expect": {"status": 0, "out": ["morv: no file would change; nothing was run"],
                "files": CONFIG}},
    {"where": "README.md, Runs for programs; morv(1)", "claim": "--if-needed with an error foreseen",
     "drive": dict(CONFIG, **{"locked.txt": b"x\r\n"}), "read_only": ["locked.txt"],
     "steps": [fmt(b"~c:\\config.sys~\n@@files= ^ FILES=40\n~c:\\locked.txt~\nx ^ y\n#end\n"),
               morv("--if-needed", "job.fmt")],
     "expect": {"status": 2, "out": ["morv: the run would end with errors; nothing was run"],
                "files": CONFIG}},
    {"where": "README.md, Runs for programs; morv(1)",
     "claim": "--lock-wait runs out while another run holds the lock",
     "drive": CONFIG, "steps": [("lock", "dos/backup", None), fmt(JOB),
                                morv("--lock-wait=1", "job.fmt")],
     "expect": {"status": 3, "err": ["Waiting for another run of morv to finish...\n",
                                     "morv: another run of morv (or a program that holds its "
                                     "disk image) still holds c:\\dos\\backup after 1 seconds "
                                     "(--lock-wait); nothing was done\n"],
                "files": CONFIG}},

    # --- a drive others can write to -----------------------------------------------
    {"where": "README.md, File safety; docs/format.md, Troubleshooting",
     "claim": "a lock another program holds on a temp.ffp found there",
     "drive": CONFIG, "steps": [("lock", "temp.ffp", b""), fmt(JOB), morv("job.fmt")],
     "expect": {"status": 2,
                "err": ["Waiting for another program to let go of temp.ffp...\n",
                        "Unable to open temp file.: the file is in use by another program\n"],
                "files": CONFIG}},
    {"where": "README.md, File safety; docs/format.md, Troubleshooting",
     "claim": "a link out of the drive of another user than root or the one running",
     "drive": {}, "steps": [("link", "config.sys", "/etc/hostname"), fmt(JOB), morv("job.fmt")],
     "expect": {"status": 1, "err": ["Unable to open file for backup.: Too many levels of "
                                     "symbolic links\n"],
                "out": ["Problem file: c:\\config.sys"]}},

    # --- undo ---------------------------------------------------------------------
    {"where": "README.md, Undo; morv(1) UNDO", "claim": "an undo puts the target back",
     "drive": EXAMPLE_DRIVE,
     "steps": [fmt(README_UNDO_JOB), morv("job.fmt"), morv("--undo", "job.fmt")],
     "expect": {"status": 0,
                "out": [" c:\\autoexec.bat has been put back from c:\\dos\\backup\\backup0\n"]}},
    {"where": "README.md, Undo; morv(1) UNDO", "claim": "a target changed since the run is left",
     "drive": EXAMPLE_DRIVE,
     "steps": [fmt(README_UNDO_JOB), morv("job.fmt"), ("put", "AUTOEXEC.BAT", b"mine\r\n"),
               morv("--undo", "job.fmt")],
     "expect": {"status": 2,
                "err": ["morv: c:\\autoexec.bat has changed since the run; left as it is\n"],
                "files": {"AUTOEXEC.BAT": b"mine\r\n"}}},
    {"where": "morv(1) UNDO", "claim": "a target that holds its copy already",
     "drive": EXAMPLE_DRIVE,
     "steps": [fmt(README_UNDO_JOB), morv("job.fmt"),
               ("copy", "dos/backup/backup0", "AUTOEXEC.BAT"), morv("--undo", "job.fmt")],
     "expect": {"status": 0, "out": [" c:\\autoexec.bat is already as it was before the run"]}},
    {"where": "README.md, Undo; morv(1) UNDO", "claim": "no run recorded",
     "drive": EXAMPLE_DRIVE, "steps": [fmt(README_UNDO_JOB), morv("--undo", "job.fmt")],
     "expect": {"status": 1, "err": ["morv: nothing to undo: no run is recorded in "
                                     "c:\\dos\\backup\\backup.lst\n"]}},
    {"where": "README.md, Undo; morv(1) UNDO", "claim": "the last run was of another job",
     "drive": EXAMPLE_DRIVE,
     "steps": [fmt(README_UNDO_JOB), morv("job.fmt"), fmt(JOB, "other.fmt"),
               morv("--undo", "other.fmt")],
     "expect": {"status": 1, "err": ["morv: the last run recorded in c:\\dos\\backup\\backup.lst "
                                     "was of another job; nothing undone\n"]}},
    {"where": "README.md, Undo; morv(1) UNDO", "claim": "an undo made twice",
     "drive": EXAMPLE_DRIVE,
     "steps": [fmt(README_UNDO_JOB), morv("job.fmt"), morv("--undo", "job.fmt"),
               morv("--undo", "job.fmt")],
     "expect": {"status": 1,
                "err": ["morv: nothing to undo: the last run of this job has been undone\n"]}},
    {"where": "README.md, Undo; morv(1) UNDO", "claim": "a copy changed since the run",
     "drive": EXAMPLE_DRIVE,
     "steps": [fmt(README_UNDO_JOB), morv("job.fmt"), ("put", "dos/backup/backup0", b"x"),
               morv("--undo", "job.fmt")],
     "expect": {"status": 1, "err": ["morv: c:\\dos\\backup\\backup0 is no longer the copy the run "
                                     "made of c:\\autoexec.bat; nothing undone\n"]}},
    {"where": "README.md, Undo; morv(1) UNDO",
     "claim": "a record naming a file the job's headers do not resolve to here",
     "drive": {"WORK/X.TXT": lines(b"x"), "X.TXT": lines(b"x")},
     "steps": [fmt(b"~c:X.TXT~\nx ^ y\n#end\n"), morv("{top}/job.fmt", start="WORK"),
               morv("--undo", "{top}/job.fmt", start="")],
     "expect": {"status": 1, "err": ["morv: c:\\dos\\backup\\backup.lst names C:\\WORK\\X.TXT, "
                                     "which is not a file of this job; nothing undone\n"]}},
    {"where": "morv(1) UNDO", "claim": "a record that is no record",
     "drive": EXAMPLE_DRIVE,
     "steps": [fmt(README_UNDO_JOB), ("put", "dos/backup/backup.lst", b"hello\r\n"),
               morv("--undo", "job.fmt")],
     "expect": {"status": 1, "err": ["morv: c:\\dos\\backup\\backup.lst is not a record of a run; "
                                     "nothing undone\n"]}},
]

# Messages the documents quote that only another host, or a condition this
# test cannot make, shows: (message, where it is shown, which test meets it).
QUOTED_ELSEWHERE = [
    ("Waiting for another program to let go of temp.ffp...", "Windows",
     "tests/wine/held_files_test.py"),
    ("The process cannot access the file because it is being used by another process.",
     "Windows", "tests/wine/held_files_test.py"),
    ("morv: Cannot allocate memory", "MORV.EXE, a format file too large for DOS's memory",
     "tests/e2e/dos_cases/memory.py"),
    ("Unable to read text file.: Cannot allocate memory", "an address-space limit",
     "tests/e2e/cases/hardening.py"),
    ("Cannot allocate memory", "an address-space limit", "tests/e2e/cases/hardening.py"),
    ("Input/output error", "MORV.EXE, a critical error", "tests/e2e/dos_cases"),
    ("Unable to open temp file.: the file is in use by another program",
     "another program's lock held on temp.ffp", "tests/concurrent_test.py"),
    ("Unable to open file for backup.: Too many levels of symbolic links",
     "a link out of the drive that another user owns", "tests/two_user_test.py"),
    ("morv: c:\\dos\\backup\\backup.lst names C:\\WORK\\X.TXT, which is not a file of this "
     "job; nothing undone", "a record that names a file of no block of the job",
     "tests/e2e/cases/undo.py"),
    ("Problem file: autoexec.bat", "MORV.EXE, where drive A: always exists",
     "tests/e2e/dos_cases/drive_letters.py"),
    ("Rename Error!: No such file or directory",
     "MORV.EXE, a target in a directory that is another file system in DOSBox",
     "tests/e2e/dos_cases/replace_order.py"),
    ("Rename Error!: File exists", "MORV.EXE, a TEMP.OLD it did not leave",
     "src/host/dos/dos_host_test.cc"),
    ("Unable to open temp file.: No such file or directory",
     "MORV.EXE, a drive DOSBox mounts as a CD-ROM", "tests/e2e/dos_cases/read_only_drive.py"),
]
