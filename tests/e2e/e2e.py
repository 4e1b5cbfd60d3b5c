"""The vocabulary of the end-to-end case tables.

A case is data: the drives before the run (one host directory per drive
letter, mapped by MORV_DRIVE_X), the command line, and what must come out:
stdout, stderr, exit status and every file of every drive afterwards, byte
for byte. Files that `after` does not name must be as they were; a file that
appears and is not named (a stray "temp.ffp") fails the case.
"""

from dataclasses import dataclass, field
from typing import Dict, List, Optional, Union

from support import crlf  # noqa: F401  (the tables take it from here)

BANNER = (b"\nMorvane V1.2b - Copyright (c) the MORV developers.\n"
          b"                    Free to use and share; no warranty.\n\n")

# The three help pages, as the program writes them.
PAGE1 = (b"The purpose of the program is to allow modification of up to 10\n"
         b"text files at one time.  A format file (also a text file) is\n"
         b"first created by the user using a format that is understood \n"
         b"by MORVANE v1.2b.  That format file is then loaded with the program\n"
         b"from the command line.  EX: C:> morv myfile.fmt , where \n"
         b"myfile.fmt is any text file named anyway you wish that follows\n"
         b"the correct format.  IMPORTANT: Any deviation from the correct\n"
         b"format can cause unusual results and is usually unexpected.\n"
         b"Note carefully the following format.\n")

PAGE2 = (b"The command 'MORV ' must be followed by only one text file.\n"
         b"To create the format file, use any text editor.  The following\n"
         b"format is necessary for the program to function as desired:\n"
         b"\n ~ full pathname of file ~\n"
         b" text to delete ^\n"
         b" text to replace ^ with this text\n"
         b" @@Partial text to find ^ to replace with this text\n"
         b" text to replace ^ with this ^ or insert after this if not found"
         b" (use @ to append to end.\n"
         b" ^ insert this text ^ after this text\n"
         b"\n Example:\n"
         b"~c:\\autoexec.bat~\n"
         b"echo on ^ echo off                 (this replaces 'echo on' with 'echo off')\n"
         b"mouse.com ^                        (delete this line if found)\n"
         b"^ set temp = c:\\temp ^ prompt $p$g (insert 'set' after 'prompt' command)\n"
         b"\nA space is REQUIRED between text and carets (^).  Use '#' to \n"
         b"signify a comment line.  No empty lines between text lines.\n"
         b"Place the FULL pathname between the tildes (~) without spaces.\n"
         b"Example: #This is a comment line.\n"
         b"         ~full path of text file to modify~\n"
         b"The format file must end with '#end'.\n")

PAGE3 = (b"\nSome helpful suggestions (I hope!). Be careful not to put \n"
         b"excessive spaces at end of your text to search for deletion, \n"
         b"replacement or insertion.  Although these will be stripped \n"
         b"off, it is a good habit to get into.  Also, NO blank lines!\n"
         b"\nThe text to delete, replace, or insert starts on the left,\n"
         b"followed by the text to replace it with, place it after or\n"
         b"blank for deletion. Have any questions, ask the person behind you.\n")

# With stdout not a terminal no clear-screen sequence is written.
HELP = PAGE1 + b"\nPress any key.." + PAGE2 + b"\nPress any key..." + PAGE3

# What follows the pages when help is asked for: the options, the drive
# variables (only where drives are mapped by them) and the exit statuses.
OPTIONS_BEFORE_UNDO = (b"\nOptions, given before the format file (an argument given alone is the\n"
                b"format file, but for --help, -h, /? and --version):\n"
                b" --dry-run or -n  show what the run would change, as unified diffs;\n"
                b"                  nothing is written.\n"
                b" --color=WHEN     colour those diffs: auto (on a terminal), always\n"
                b"                  or never.\n"
                b" --version        show the program's name and version only.\n")
# MORV.EXE has no --undo, and its help tells of none.
UNDO_OPTION = (b" --undo           put the targets of the job's last run back as they\n"
               b"                  were before it; with --dry-run, show what it would\n"
               b"                  change.\n")
# MORV.EXE has none of the options for programs either.
REPORTED_OPTIONS = (b" --report=FILE    write what the run or preview did to FILE, as JSON.\n"
                    b" --if-needed      plan the run first, under its lock, and run only\n"
                    b"                  when some file would change and no edit line would\n"
                    b"                  fail; otherwise touch nothing.\n"
                    b" --lock-wait=SECONDS  wait at most that long for another run to\n"
                    b"                  finish (0: not at all); then end with status 3.\n")
OPTIONS_PART = OPTIONS_BEFORE_UNDO + UNDO_OPTION + REPORTED_OPTIONS
DRIVES_PART = (b"Drives: MORV_DRIVE_C=/srv/dos/c makes that directory drive C:, and\n"
               b"so on for each letter.  Without MORV_DRIVE_C, drive C: is the\n"
               b"directory morv is started in.\n")
EXIT_PART = (b"Exit status: 0 when every edit line took effect (or help was asked\n"
             b"for), 1 when an error ended the run or the command line is wrong,\n"
             b"2 when the run went on past edit lines that failed.\n")
LOCK_EXIT = b"3 when --lock-wait ran out before the run began.\n"
ASKED_HELP = HELP + OPTIONS_PART + DRIVES_PART + EXIT_PART + LOCK_EXIT
# Hosts with drives of their own show no drive variables.
ASKED_HELP_OWN_DRIVES = {"wine": {"stdout": HELP + OPTIONS_PART + EXIT_PART + LOCK_EXIT},
                         "dosbox": {"stdout": HELP + OPTIONS_BEFORE_UNDO + EXIT_PART}}


# The user and group of a case that runs unprivileged, when the tests run
# as root: nobody's.
UNPRIVILEGED = 65534


@dataclass
class File:
    """A file with its permission bits (checked when given)."""
    data: bytes
    mode: Optional[int] = None


@dataclass
class Link:
    """A symbolic link; target is written as given."""
    target: str


@dataclass
class HardLink:
    """Another name of the file at target, a path below the same drive's
    root (made after every other entry)."""
    target: str


@dataclass
class Device:
    """A character device node (only root may make one)."""
    major: int
    minor: int


NULL_DEVICE = Device(1, 3)
ZERO_DEVICE = Device(1, 5)


class _Dir:
    def __repr__(self):
        return "DIR"


class _Fifo:
    def __repr__(self):
        return "FIFO"


class _Socket:
    def __repr__(self):
        return "SOCKET"


DIR = _Dir()
FIFO = _Fifo()  # a named pipe
SOCKET = _Socket()  # a bound Unix socket whose server has gone
GONE = None  # in `after`: the file must not exist

Entry = Union[bytes, File, Link, HardLink, Device, _Dir, _Fifo, _Socket, None]


@dataclass
class Case:
    name: str
    # The format file, written to C/job.fmt (the default argument).
    fmt: Optional[bytes] = None
    # Drive letter -> {path below the drive root: entry}. Every letter named
    # here is mapped by MORV_DRIVE_X; C always exists, with a dos directory.
    drives: Dict[str, Dict[str, Entry]] = field(default_factory=dict)
    args: List[str] = field(default_factory=lambda: ["job.fmt"])
    # Where the program starts, relative to the scratch directory.
    cwd: str = "C"
    # Extra environment; None removes a variable (MORV_DRIVE_C: None leaves
    # drive C to default to the start directory).
    env: Dict[str, Optional[str]] = field(default_factory=dict)
    stdin: bytes = b""
    # In the expected texts, {top} stands for the scratch directory.
    stdout: bytes = BANNER
    stderr: bytes = b""
    # When given, stdout and stderr share one pipe and this is what it holds.
    combined: Optional[bytes] = None
    status: int = 0
    # Drive letter -> {path: expected entry after the run}.
    after: Dict[str, Dict[str, Entry]] = field(default_factory=dict)
    # No dos directory on drive C.
    no_dos: bool = False
    # RLIMIT_FSIZE in bytes for the run (SIGXFSZ ignored).
    fsize_limit: Optional[int] = None
    # Nothing below the scratch directory may change at all: every path's
    # mode, size, inode, modification and change times as before.
    untouched: bool = False
    # RLIMIT_AS in bytes for the run.
    as_limit: Optional[int] = None
    # KB of conventional memory another program holds while MORV.EXE runs
    # (DOS only).
    dos_memory_held: Optional[int] = None
    # Where both output streams go instead of being read: "closed pipe" (a
    # pipe whose reader has gone before the run starts) or "/dev/full".
    # stdout and stderr are then expected empty. "stdout to /dev/full"
    # sends the output stream alone there; stderr is read.
    console: Optional[str] = None
    # Backend name -> {"stdout" / "stderr" / "combined": bytes}: what the
    # program says there where another system words a failure otherwise.
    variants: Dict[str, Dict[str, Optional[bytes]]] = field(default_factory=dict)
    # On DOS: Ctrl-C, as DOS finds it, at the program's n-th write to a file
    # (its break handler is called there; DOS's own would end it). Only
    # the DOSBox backend can press it so.
    ctrl_c_at_write: Optional[int] = None
    # On DOS: a critical error at the program's n-th delete or rename of a
    # file, its handler asked as DOS asks it (MORV.EXE answers Fail). Only
    # the DOSBox backend can meet one so.
    critical_error_at_call: Optional[int] = None
    # On DOS: drive letters mounted as a CD-ROM, a drive nothing is written
    # to. Only the DOSBox backend mounts them so; others skip the case.
    read_only_drives: List[str] = field(default_factory=list)
    # Permission bits set once every entry is made: "X/path below the
    # drive root" (or "X" for the root itself) -> bits, for directories too.
    modes: Dict[str, int] = field(default_factory=dict)
    # The program runs as a user that permission bits stop (nobody, when
    # the tests run as root); the scratch directory is then that user's.
    unprivileged: bool = False
    # What of a POSIX host the case relies on beyond what its data shows
    # (such as "POSIX host paths"): a backend without it skips the case.
    # "DOS" marks a case of DOS's own (tests/e2e/dos_cases), which the
    # DOSBox backend runs where it would skip a shared case like it.
    needs: List[str] = field(default_factory=list)
    # Command lines run first, in order, on the same drives, each ending
    # with status 0, 1 or 2 (their output is not judged); then `between` is
    # written over what they left. The case's own run is judged against the
    # drives as they stand then.
    before: List[List[str]] = field(default_factory=list)
    # The case relies on the run record and --undo, which MORV.EXE leaves
    # out (its cases of them are in dos_cases/no_undo.py).
    undo: bool = False
    # The case relies on the options for programs (--report, --if-needed,
    # --lock-wait), which MORV.EXE leaves out too (dos_cases/no_undo.py).
    programs: bool = False
    between: Dict[str, Dict[str, Entry]] = field(default_factory=dict)
    # Directories "X/path below the drive root" that are another file system
    # (a mount inside the drive): each is made on a tmpfs and linked in by a
    # host symbolic link, and its files are laid out and compared as if they
    # were in place. Where no tmpfs other than the scratch directory's file
    # system is at hand, the case is skipped.
    elsewhere: List[str] = field(default_factory=list)


def backup_msg(target: bytes, n: int) -> bytes:
    """The per-file pass's report of backup copy n."""
    return b"\n " + target + b" has been backed up to c:\\dos\\backup\\backup" + str(n).encode() + b"\n"


def drive_hint(path: bytes) -> bytes:
    """The hint on the error stream after a failed drive check."""
    if path[:1].isalpha():
        letter = path[:1].upper()
        return (b"morv: drive " + letter + b": of " + path +
                b" is not mapped; set MORV_DRIVE_" + letter + b" to its directory\n")
    return b"morv: " + path + b" does not begin with a drive letter, as in c:\\config.sys\n"



def edit(name, lines, before, after, **kw):
    """One block of edit lines (bytes, each ending with its line feed) run on
    C/t.txt holding `before`; `after` is the expected text before CR LF. The
    run backs the target up to backup0 and reports it."""
    target = b"c:\\t.txt"
    return Case(
        name=name,
        fmt=b"~" + target + b"~\n" + lines + b"#end\n",
        drives={"C": {"t.txt": before}},
        stdout=BANNER + backup_msg(target, 0),
        after={"C": {"t.txt": crlf(after),
                     "dos/backup": DIR,
                     "dos/backup/backup0": before}},
        **kw)
