"""Hostile and unlucky surroundings: targets that are no regular files, a
console that has gone, files planted under the names morv writes, a disk
that fills during a backup, a line too long for the memory, a format file
saved with a byte order mark, and the hint after a failed drive check.

Whatever happens, no file is written but the ones morv owns, a backup copy
replaces the previous one only when it is complete, and the run ends with a
report and a status, never with a signal.
"""

from e2e import (BANNER, DIR, FIFO, NULL_DEVICE, SOCKET, ZERO_DEVICE, Case, File,
                 HardLink, Link, backup_msg, crlf)

T = b"c:\\t.txt"
TEXT = b"echo on\r\nmouse.com\r\nprompt $p$g\r\n"
EDITED = crlf(b"echo on\nprompt $p$g\n")
DROP_MOUSE = b"mouse.com ^\n"
BACKUP0 = "dos/backup/backup0"
PROBLEM_BACKUP0 = b"Problem file: c:\\dos\\backup\\backup0"
NOT_REGULAR = b"Unable to open file for backup.: not a regular file\n"
DRIVE_MSG = b"\nError! Unable to change drive, check your path line.\n"
NO_MEMORY = b"Unable to read text file.: Cannot allocate memory\n"
BOM = b"\xef\xbb\xbf"

# A line far longer than the address space the run may use.
AS_LIMIT = 32 << 20
HUGE_LINE = b"x" * (64 << 20)


def job(*blocks):
    """A format file of (target, edit lines) blocks."""
    return b"".join(b"~" + t + b"~\n" + lines for t, lines in blocks) + b"#end\n"


def not_regular(name, entries, target=b"c:\\node", **kw):
    """A target that is no regular file: refused at its backup, before a
    byte of it is read; nothing is written, the node stays as it was."""
    return Case(name="target that is " + name + " is refused at its backup",
                fmt=job((target, DROP_MOUSE)),
                drives={"C": entries},
                stdout=BANNER + b"Problem file: " + target,
                stderr=NOT_REGULAR, status=1,
                after={"C": {"dos/backup": DIR}}, **kw)


CASES = [
    # --- a target is a regular file ---------------------------------------------
    # A null device reads as empty: it would be backed up and then replaced
    # by a regular file holding the rewrite.
    not_regular("a character device", {"node": NULL_DEVICE}),
    # A zero device never ends: it would fill the backup disk (here the
    # file size limit stops a run that reads it).
    not_regular("an endless device", {"node": ZERO_DEVICE}, fsize_limit=1 << 20),
    # Nobody ever writes into the FIFO: opening it to read must not wait.
    not_regular("a FIFO", {"node": FIFO}),
    not_regular("a socket", {"node": SOCKET}),
    not_regular("a link to a device", {"dev/zero": ZERO_DEVICE, "node": Link("dev/zero")},
                fsize_limit=1 << 20),
    not_regular("a link to a FIFO", {"fifo": FIFO, "node": Link("fifo")}),
    # The path as written is the one reported.
    not_regular("a FIFO named in another case", {"Sub/Pipe": FIFO},
                target=b"C:\\SUB\\PIPE"),
    # The blocks before it are done; nothing of the device's block is written.
    Case(name="device target after a regular one stops the run at its backup",
         fmt=job((T, DROP_MOUSE), (b"c:\\node", DROP_MOUSE)),
         drives={"C": {"t.txt": TEXT, "node": NULL_DEVICE}},
         stdout=BANNER + backup_msg(T, 0) + b"Problem file: c:\\node",
         stderr=NOT_REGULAR, status=1,
         after={"C": {"t.txt": EDITED, "dos/backup": DIR, BACKUP0: TEXT}}),

    # --- a console that has gone ------------------------------------------------
    # Like `morv job.fmt | head -c 5`: the reader is gone before the banner.
    # Every block is still backed up and edited.
    *[Case(name="console " + where + ": every block is edited",
           fmt=job((T, DROP_MOUSE), (b"d:\\config.sys", b"files=20 ^ files=40\n")),
           drives={"C": {"t.txt": TEXT}, "D": {"config.sys": b"FILES=20\n"}},
           console=where, stdout=b"",
           after={"C": {"t.txt": EDITED, "dos/backup": DIR, BACKUP0: TEXT,
                        "dos/backup/backup1": b"FILES=20\n"},
                  "D": {"config.sys": crlf(b"files=40\n")}})
      for where in ["closed pipe", "/dev/full"]],
    # The error stream has gone too: a failed edit line is still counted.
    *[Case(name="console " + where + ": a failed edit line still gives status 2",
           fmt=job((T, DROP_MOUSE), (b"c:\\ro.txt", DROP_MOUSE)),
           drives={"C": {"t.txt": TEXT, "ro.txt": File(TEXT, 0o444)}},
           console=where, stdout=b"", status=2,
           after={"C": {"t.txt": EDITED, "temp.ffp": File(EDITED, 0o644),
                        "dos/backup": DIR, BACKUP0: TEXT,
                        "dos/backup/backup1": File(TEXT, 0o644)}})
      for where in ["closed pipe", "/dev/full"]],
    Case(name="console closed pipe: a fatal error still gives status 1",
         fmt=job((T, DROP_MOUSE), (b"c:\\missing.txt", DROP_MOUSE)),
         drives={"C": {"t.txt": TEXT}},
         console="closed pipe", stdout=b"", status=1,
         after={"C": {"t.txt": EDITED, "dos/backup": DIR, BACKUP0: TEXT}}),

    # --- no file is written through another name --------------------------------
    # A "temp.ffp" planted as a second name of another file: writing it
    # would change that file. Every edit line is refused; the target stays.
    Case(name="temp file with another hard link is refused",
         fmt=job((T, DROP_MOUSE + b"echo on ^ echo off\n")),
         drives={"C": {"t.txt": TEXT, "other.txt": b"precious\n",
                       "temp.ffp": HardLink("other.txt")}},
         stdout=BANNER + backup_msg(T, 0) + b"\nFilename - temp.ffp\n" * 2,
         stderr=b"Unable to open temp file.: the file has other links\n" * 2,
         status=2,
         after={"C": {"dos/backup": DIR, BACKUP0: TEXT}}),
    # The same on drive D, where its "temp.ffp" is made; the blocks after
    # it are still edited.
    Case(name="temp file with another hard link on another drive is refused",
         fmt=job((b"d:\\config.sys", b"files=20 ^ files=40\n"), (T, DROP_MOUSE)),
         drives={"C": {"t.txt": TEXT},
                 "D": {"config.sys": b"FILES=20\n", "keep/other.txt": b"precious\n",
                       "temp.ffp": HardLink("keep/other.txt")}},
         stdout=BANNER + backup_msg(b"d:\\config.sys", 0) + b"\nFilename - temp.ffp\n"
         + backup_msg(T, 1),
         stderr=b"Unable to open temp file.: the file has other links\n",
         status=2,
         after={"C": {"t.txt": EDITED, "dos/backup": DIR, BACKUP0: b"FILES=20\n",
                      "dos/backup/backup1": TEXT}}),
    # A "temp.ffp" that is a node: never waited for nor written, never put
    # in the target's place.
    *[Case(name="temp file that is " + what + " is refused",
           fmt=job((T, DROP_MOUSE)),
           drives={"C": {"t.txt": TEXT, "temp.ffp": entry}},
           stdout=BANNER + backup_msg(T, 0) + b"\nFilename - temp.ffp\n",
           stderr=b"Unable to open temp file.: not a regular file\n", status=2,
           after={"C": {"dos/backup": DIR, BACKUP0: TEXT}},
           # The Windows host meets the node at its open, in its own words.
           variants={"wine": {"stderr": b"Unable to open temp file.: Invalid argument\n"}})
      for what, entry in [("a FIFO", FIFO), ("a socket", SOCKET), ("a device", NULL_DEVICE)]],
    # A backup0 that shares its inode with another file: the new copy is a
    # new file, the other keeps its bytes.
    Case(name="backup copy hard-linked to another file is a new file",
         fmt=job((T, DROP_MOUSE)),
         drives={"C": {"t.txt": TEXT, "other.txt": b"precious\n",
                       "dos/backup": DIR, BACKUP0: HardLink("other.txt")}},
         stdout=BANNER + backup_msg(T, 0),
         after={"C": {"t.txt": EDITED, BACKUP0: TEXT}}),
    # What a crash may leave: a partial copy under its making name, here a
    # second name of another file, or a link to one. It is never written
    # through, and it is gone after the copy.
    *[Case(name="leftover partial backup copy that is " + what + " is replaced",
           fmt=job((T, DROP_MOUSE)),
           drives={"C": {"t.txt": TEXT, "other.txt": b"precious\n",
                         "dos/backup": DIR, BACKUP0 + ".$$$": entry}},
           stdout=BANNER + backup_msg(T, 0),
           after={"C": {"t.txt": EDITED, BACKUP0: TEXT, BACKUP0 + ".$$$": None}})
      for what, entry in [("a hard link", HardLink("other.txt")),
                          ("a symbolic link", Link("../../other.txt")),
                          ("a file", b"half a cop")]],

    # --- a backup copy is complete or not made ----------------------------------
    # The disk fills (file size limit) while backup0 is written: the copy
    # of the previous run stays exact and no partial copy is left.
    Case(name="full disk during the backup keeps the previous backup copy",
         fmt=job((T, DROP_MOUSE)),
         drives={"C": {"t.txt": TEXT + b"y" * 500,
                       "dos/backup": DIR, BACKUP0: b"the previous run's copy\r\n" * 4}},
         fsize_limit=200,
         stdout=BANNER + PROBLEM_BACKUP0,
         stderr=b"Unable to write file for backup.: File too large\n",
         status=1),
    # Same in the second block: backup0 of this run is made, backup1 of the
    # previous run stays.
    Case(name="full disk during the second backup keeps its previous copy",
         fmt=job((T, DROP_MOUSE), (b"c:\\big.txt", DROP_MOUSE)),
         drives={"C": {"t.txt": TEXT, "big.txt": b"mouse.com\n" + b"y" * 500,
                       "dos/backup": DIR, BACKUP0: b"old 0\n",
                       "dos/backup/backup1": b"old 1\n"}},
         fsize_limit=200,
         stdout=BANNER + backup_msg(T, 0) + b"Problem file: c:\\dos\\backup\\backup1",
         stderr=b"Unable to write file for backup.: File too large\n",
         status=1,
         after={"C": {"t.txt": EDITED, BACKUP0: TEXT}}),

    # --- memory exhaustion ------------------------------------------------------
    # The backup is copied in blocks and succeeds; the rewrite pass cannot
    # hold the line: a read error, no "temp.ffp" left, the run goes on.
    Case(name="line too long for the memory in a target is a read error",
         fmt=job((b"c:\\huge.txt", DROP_MOUSE), (T, DROP_MOUSE)),
         drives={"C": {"huge.txt": b"mouse.com\n" + HUGE_LINE + b"\nend\n",
                       "t.txt": TEXT}},
         as_limit=AS_LIMIT,
         stdout=BANNER + backup_msg(b"c:\\huge.txt", 0) + b"\nFilename - c:\\huge.txt\n"
         + backup_msg(T, 1),
         stderr=NO_MEMORY, status=2,
         after={"C": {"t.txt": EDITED, "dos/backup": DIR,
                      BACKUP0: b"mouse.com\n" + HUGE_LINE + b"\nend\n",
                      "dos/backup/backup1": TEXT}}),
    Case(name="line too long for the memory in the format file is fatal",
         fmt=job((T, DROP_MOUSE + b"#" + HUGE_LINE + b"\n")),
         drives={"C": {"t.txt": TEXT}},
         as_limit=AS_LIMIT,
         stderr=NO_MEMORY, status=1),

    # A preview holds whole files: one too large for the memory ends it
    # with a read error that names it, and nothing is written.
    Case(name="preview of a file too large for the memory is a read error",
         fmt=job((b"c:\\huge.txt", DROP_MOUSE)),
         drives={"C": {"huge.txt": b"mouse.com\n" + HUGE_LINE + b"\nend\n"}},
         args=["--dry-run", "job.fmt"], as_limit=AS_LIMIT,
         stdout=BANNER + b"\nFilename - c:\\huge.txt\n", stderr=NO_MEMORY, status=1),

    # --- a format file with a byte order mark -----------------------------------
    Case(name="byte order mark before the first header line is skipped",
         fmt=BOM + job((T, DROP_MOUSE)),
         drives={"C": {"t.txt": TEXT}},
         stdout=BANNER + backup_msg(T, 0),
         after={"C": {"t.txt": EDITED, "dos/backup": DIR, BACKUP0: TEXT}}),
    Case(name="byte order mark of a CR LF format file is skipped",
         fmt=crlf(BOM + b"~c:\\t.txt~\n# saved by a Windows editor\n" + DROP_MOUSE
                  + b"#end\n"),
         drives={"C": {"t.txt": TEXT}},
         stdout=BANNER + backup_msg(T, 0),
         after={"C": {"t.txt": EDITED, "dos/backup": DIR, BACKUP0: TEXT}}),
    # Only the very first bytes: a mark inside the format file is text, and
    # a target's own mark is kept by the backup and the rewrite.
    Case(name="byte order mark is skipped only at the start of the format file",
         fmt=job((T, b"echo on ^ echo off\n" + BOM + b"prompt $p$g ^\n" + DROP_MOUSE)),
         drives={"C": {"t.txt": BOM + TEXT}},
         stdout=BANNER + backup_msg(T, 0),
         after={"C": {"t.txt": BOM + crlf(b"echo off\nprompt $p$g\n"), "dos/backup": DIR,
                      BACKUP0: BOM + TEXT}}),

    # --- the hint after a failed drive check ------------------------------------
    *[Case(name="drive check hint for " + why,
           fmt=job((path, DROP_MOUSE)),
           drives={"C": {"t.txt": TEXT}},
           stdout=BANNER + DRIVE_MSG, stderr=hint, status=1,
           after={"C": {"dos/backup": DIR}})
      for why, path, hint in [
          ("a capital letter", b"Q:\\CONFIG.SYS",
           b"morv: drive Q: of Q:\\CONFIG.SYS is not mapped; set MORV_DRIVE_Q "
           b"to its directory\n"),
          # A path's first letter is its drive, even without a colon.
          ("a name without a drive", b"autoexec.bat",
           b"morv: drive A: of autoexec.bat is not mapped; set MORV_DRIVE_A "
           b"to its directory\n"),
          ("a path that begins with a dot", b"..\\t.txt",
           b"morv: ..\\t.txt does not begin with a drive letter, as in c:\\config.sys\n"),
          ("a byte beyond ASCII", b"\xe9:\\t.txt",
           b"morv: \xe9:\\t.txt does not begin with a drive letter, as in c:\\config.sys\n"),
      ]],
]

