"""The vocabulary of the end-to-end case tables.

A case is data: the drives before the run (one host directory per drive
letter, mapped by MORV_DRIVE_X), the command line, and what must come out:
stdout, stderr, exit status and every file of every drive afterwards, byte
for byte. Files that `after` does not name must be as they were; a file that
appears and is not named (a stray "temp.ffp") fails the case.
"""

from dataclasses import dataclass, field
from typing import Dict, List, Optional, Union

BANNER = (b"\nMorvane V1.2b - Copyright (c) the MORV developers.\n"
          b"                    Free to use and share; no warranty.\n\n")


@dataclass
class File:
    """A file with its permission bits (checked when given)."""
    data: bytes
    mode: Optional[int] = None


@dataclass
class Link:
    """A symbolic link; target is written as given."""
    target: str


class _Dir:
    def __repr__(self):
        return "DIR"


DIR = _Dir()
GONE = None  # in `after`: the file must not exist

Entry = Union[bytes, File, Link, _Dir, None]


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


def backup_msg(target: bytes, n: int) -> bytes:
    """The per-file pass's report of backup copy n."""
    return b"\n " + target + b" has been backed up to c:\\dos\\backup\\backup" + str(n).encode() + b"\n"


def crlf(text: bytes) -> bytes:
    """text with each line feed written as a carriage return and a line feed."""
    return text.replace(b"\n", b"\r\n")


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
