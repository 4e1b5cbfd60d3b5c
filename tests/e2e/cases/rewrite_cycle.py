"""The rewrite cycle every edit line runs: the target is read as text,
written to "temp.ffp" with CR LF line ends and put in the target's place in
one rename. Failures to open or write "temp.ffp", or to replace the target,
leave the target as it was; the run goes on and ends with status 2.
"""

from e2e import BANNER, DIR, GONE, Case, File, Link, backup_msg, crlf

T = b"c:\\t.txt"
TEMP_MSG = b"\nFilename - temp.ffp\n"
PROBLEM_BACKUP0 = b"Problem file: c:\\dos\\backup\\backup0"


def one_block(name, lines, before, after=None, stdout=b"", **kw):
    """One block of edit lines on C/t.txt holding `before` (bytes or File);
    `drives` adds entries to drive C before the run, `after` to what drive C
    holds afterwards."""
    data = before.data if isinstance(before, File) else before
    want = {"dos/backup": DIR, "dos/backup/backup0": data}
    want.update(after or {})
    drives = {"C": {"t.txt": before}}
    drives["C"].update(kw.pop("drives", {}))
    return Case(name=name,
                fmt=b"~" + T + b"~\n" + lines + b"#end\n",
                drives=drives,
                stdout=BANNER + backup_msg(T, 0) + stdout,
                after={"C": want},
                **kw)


def temp_open_error(text):
    return b"Unable to open temp file.: " + text + b"\n"


RENAME = b"Unable to rename 'temp.ffp' to c:\\t.txt\n"

CASES = [
    # --- text conversion ------------------------------------------------------
    one_block("line ends become CR LF and a Ctrl-Z ends the text",
              b"zzz ^\n",
              b"a\r\nb\nc\rd\r\r\ne\x1af\r\n",
              {"t.txt": crlf(b"a\nb\ncd\ne")}),
    one_block("last line without line feed stays without",
              b"zzz ^\n", b"x\ny", {"t.txt": b"x\r\ny"}),
    one_block("Ctrl-Z first leaves an empty file",
              b"zzz ^\n", b"\x1aall of this\n", {"t.txt": b""}),
    one_block("CR LF target keeps its line ends",
              b"two ^\n", b"one\r\ntwo\r\nthree\r\n", {"t.txt": b"one\r\nthree\r\n"}),
    # A "temp.ffp" left over from an earlier run is emptied and used; after
    # a successful cycle none is left.
    one_block("stale temp file is consumed",
              b"two ^\n", b"one\ntwo\n", {"t.txt": crlf(b"one\n"), "temp.ffp": GONE},
              drives={"temp.ffp": b"stale\n"}),

    # --- a read-only target is never replaced ---------------------------------
    # Each edit line reports the failed rename; the edited text of the last one
    # stays in "temp.ffp"; the backup is writable.
    Case(name="read-only target is never replaced",
         fmt=b"~c:\\t.txt~\nmouse.com ^\nkeep ^\n#end\n",
         drives={"C": {"t.txt": File(b"mouse.com\nkeep\n", 0o444)}},
         combined=BANNER + backup_msg(T, 0)
         + b"Rename Error!: Permission denied\n" + RENAME
         + b"Rename Error!: Permission denied\n" + RENAME,
         status=2,
         after={"C": {"dos/backup": DIR,
                      "dos/backup/backup0": File(b"mouse.com\nkeep\n", 0o644),
                      "t.txt": File(b"mouse.com\nkeep\n", 0o444),
                      "temp.ffp": File(crlf(b"mouse.com\n"), 0o644)}}),

    # A "TEMP.FFP" in capitals is "temp.ffp" found without regard to case:
    # the last edit line leaves its text under that name, one edit line or
    # a block that gives way to its edit lines one by one, the target named
    # with either separator.
    *[Case(name="read-only target %s with TEMP.FFP present: %s" % (target.decode(), what),
           fmt=b"~" + target + b"~\n" + lines + b"#end\n",
           drives={"C": {"t.txt": File(b"a\nb\n", 0o444), "TEMP.FFP": b"stale\n"}},
           combined=BANNER + backup_msg(target, 0)
           + (b"Rename Error!: Permission denied\n"
              + b"Unable to rename 'temp.ffp' to " + target + b"\n") * lines.count(b"\n"),
           status=2,
           after={"C": {"dos/backup": DIR, "dos/backup/backup0": File(b"a\nb\n", 0o644),
                        "TEMP.FFP": File(left, 0o644)}})
      for what, lines, left in [
          ("one edit line", b"a ^\n", crlf(b"b\n")),
          ("a block", b"a ^\nb ^ c\n", crlf(b"a\nc\n")),
      ]
      for target in (T, b"c:/t.txt")],

    # --- "temp.ffp" cannot be opened ------------------------------------------
    one_block("temp file that is a directory",
              b"x ^\n", b"x\ny\n",
              stdout=TEMP_MSG, stderr=temp_open_error(b"Is a directory"), status=2,
              drives={"temp.ffp": DIR}),
    one_block("temp file that is a link is not followed",
              b"x ^\n", b"x\ny\n",
              stdout=TEMP_MSG, stderr=temp_open_error(b"Too many levels of symbolic links"),
              status=2,
              drives={"temp.ffp": Link("other.txt"), "other.txt": b"precious\n"}),
    one_block("temp file that is a dangling link creates nothing",
              b"x ^\n", b"x\ny\n",
              stdout=TEMP_MSG, stderr=temp_open_error(b"Too many levels of symbolic links"),
              status=2,
              drives={"temp.ffp": Link("new.txt")}),
    one_block("read-only temp file",
              b"x ^\ny ^\n", b"x\ny\n",
              stdout=TEMP_MSG * 2, stderr=temp_open_error(b"Permission denied") * 2,
              status=2,
              drives={"temp.ffp": File(b"old\n", 0o444)}),
    # The target is "temp.ffp" itself: it is never emptied.
    *[Case(name="target that is the temp file: " + path.decode(),
           fmt=b"~" + path + b"~\na ^\nb ^\n#end\n",
           drives={"C": {where: b"a\nb\n"}},
           cwd=cwd, args=args,
           stdout=BANNER + backup_msg(path, 0) + TEMP_MSG * 2,
           stderr=temp_open_error(b"temp.ffp is the file being edited") * 2,
           status=2,
           after={"C": {"dos/backup": DIR, "dos/backup/backup0": b"a\nb\n"}})
      for path, where, cwd, args in [
          (b"c:\\temp.ffp", "temp.ffp", "C", ["job.fmt"]),
          (b"c:TEMP.FFP", "temp.ffp", "C", ["job.fmt"]),
          (b"c:\\sub\\temp.ffp", "sub/temp.ffp", "C/sub", ["../job.fmt"]),
      ]],

    # --- the backup copy cannot be made ---------------------------------------
    *[Case(name="backup copy fails: " + what,
           fmt=b"~c:\\t.txt~\nx ^\n#end\n",
           drives={"C": {"t.txt": b"x\ny\n", "dos/backup/backup0": entry}},
           stdout=BANNER + PROBLEM_BACKUP0,
           stderr=b"Unable to open file for backup.: " + text + b"\n",
           status=1)
      for what, entry, text in [
          ("read-only backup copy", File(b"old\n", 0o444), b"Permission denied"),
          ("backup copy that is a directory", DIR, b"Is a directory"),
          ("backup copy that is a link", Link("../../t.txt"), b"Too many levels of symbolic links"),
      ]],
    # The target named by its own backup path: nothing is written.
    Case(name="target that is its own backup copy",
         fmt=b"~c:\\a.txt~\n~c:\\dos\\backup\\backup1~\nx ^\n#end\n",
         drives={"C": {"a.txt": b"a\n", "dos/backup/backup1": b"x\ny\n"}},
         stdout=BANNER + backup_msg(b"c:\\a.txt", 0) + b"Problem file: c:\\dos\\backup\\backup1",
         stderr=b"Unable to open file for backup.: the file is its own backup copy\n",
         status=1,
         after={"C": {"dos/backup/backup0": b"a\n"}}),
    Case(name="target that is its own backup copy, named in capitals",
         fmt=b"~C:\\DOS\\BACKUP\\BACKUP0~\nx ^\n#end\n",
         drives={"C": {"dos/backup/backup0": b"x\ny\n"}},
         stdout=BANNER + PROBLEM_BACKUP0,
         stderr=b"Unable to open file for backup.: the file is its own backup copy\n",
         status=1),

    # A target that is a partial copy left behind is not moved into its place.
    *[Case(name="target that is its own partial backup copy" + how,
           fmt=b"~c:\\" + name + b"~\nx ^\n#end\n",
           drives={"C": dict({"dos/backup/backup0.$$$": b"x\ny\n"}, **extra)},
           stdout=BANNER + b"Problem file: c:\\dos\\backup\\backup0.$$$",
           stderr=b"Unable to open file for backup.: the file is its own backup copy\n",
           status=1)
      for how, name, extra in [
          ("", b"dos\\backup\\backup0.$$$", {}),
          (", through a link", b"l.txt", {"l.txt": Link("dos/backup/backup0.$$$")}),
      ]],

    # --- permission bits --------------------------------------------------------
    # A replaced target keeps its bits; a backup copy gets them with the owner
    # write bit set, whatever the umask, also when it existed before.
    Case(name="permission bits are kept",
         fmt=b"~c:\\a.txt~\nx ^\n~c:\\b.sh~\nx ^\n~c:\\c.txt~\nx ^\n#end\n",
         drives={"C": {"a.txt": File(b"x\na\n", 0o600),
                       "b.sh": File(b"x\nb\n", 0o755),
                       "c.txt": File(b"x\nc\n", 0o666),
                       "dos/backup/backup0": File(b"older\n", 0o666)}},
         stdout=BANNER + backup_msg(b"c:\\a.txt", 0) + backup_msg(b"c:\\b.sh", 1)
         + backup_msg(b"c:\\c.txt", 2),
         after={"C": {"a.txt": File(crlf(b"a\n"), 0o600),
                      "b.sh": File(crlf(b"b\n"), 0o755),
                      "c.txt": File(crlf(b"c\n"), 0o666),
                      "dos/backup/backup0": File(b"x\na\n", 0o600),
                      "dos/backup/backup1": File(b"x\nb\n", 0o755),
                      "dos/backup/backup2": File(b"x\nc\n", 0o666)}}),

    # --- a target that is a symbolic link ---------------------------------------
    Case(name="linked target: the link stays, the file it names is edited",
         fmt=b"~c:\\link.txt~\nmouse.com ^\n#end\n",
         drives={"C": {"link.txt": Link("data/real.txt"),
                       "data/real.txt": File(b"mouse.com\nx\n", 0o640)}},
         stdout=BANNER + backup_msg(b"c:\\link.txt", 0),
         after={"C": {"data/real.txt": File(crlf(b"x\n"), 0o640),
                      "dos/backup": DIR,
                      "dos/backup/backup0": File(b"mouse.com\nx\n", 0o640)}}),

    # --- exit status ------------------------------------------------------------
    # A failed edit line gives 2 even when later ones take effect; a fatal
    # error afterwards gives 1.
    Case(name="failed edit line then a good one: status 2",
         fmt=b"~d:\\a.txt~\nx ^\n~c:\\t.txt~\nx ^\n#end\n",
         drives={"C": {"t.txt": b"x\ny\n"},
                 "D": {"a.txt": b"x\na\n", "temp.ffp": DIR}},
         stdout=BANNER + backup_msg(b"d:\\a.txt", 0) + TEMP_MSG + backup_msg(T, 1),
         stderr=temp_open_error(b"Is a directory"),
         status=2,
         after={"C": {"t.txt": crlf(b"y\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"x\na\n", "dos/backup/backup1": b"x\ny\n"}}),
    Case(name="failed edit line then a fatal error: status 1",
         fmt=b"~d:\\a.txt~\nx ^\n~c:\\gone.txt~\nx ^\n#end\n",
         drives={"D": {"a.txt": b"x\na\n", "temp.ffp": DIR}},
         stdout=BANNER + backup_msg(b"d:\\a.txt", 0) + TEMP_MSG + b"Problem file: c:\\gone.txt",
         stderr=temp_open_error(b"Is a directory")
         + b"Unable to open file for backup.: No such file or directory\n",
         status=1,
         after={"C": {"dos/backup": DIR, "dos/backup/backup0": b"x\na\n"}}),

    # --- write failures (file size limit) ---------------------------------------
    # The backup copy cannot be written whole: fatal, the target untouched,
    # and no partial copy is left.
    Case(name="backup copy write failure is fatal",
         fmt=b"~c:\\t.txt~\nx ^\n#end\n",
         drives={"C": {"t.txt": b"x\n" + b"y" * 997 + b"\n"}},
         fsize_limit=100,
         stdout=BANNER + PROBLEM_BACKUP0,
         stderr=b"Unable to write file for backup.: File too large\n",
         status=1,
         after={"C": {"dos/backup": DIR}}),
    # The backup (80 bytes) fits, the CR LF rewrite (120 bytes) does not: the
    # edit line has no effect and "temp.ffp" is removed.
    one_block("temp file write failure leaves the target",
              b"zzz ^\n", b"x\n" * 40,
              # The run's record does not fit under the limit either.
              stdout=TEMP_MSG + b"\nFilename - c:\\dos\\backup\\backup.lst\n",
              stderr=b"Unable to write temp file.: File too large\n"
                     b"Unable to write run record.: File too large\n",
              after={"dos/backup/backup.lst": GONE},
              status=2, fsize_limit=100),

    # --- a target on another file system than drive C's current directory ----
    # C:\games is a mount inside the drive (a tmpfs linked in): temp.ffp is
    # written beside the target, so that its rename never crosses file
    # systems, and is gone after it.
    Case(name="target in a directory on another file system is replaced",
         fmt=b"~c:\\games\\setup.ini~\nirq=5 ^ irq=7\ndma=1 ^ dma=3\n#end\n",
         drives={"C": {"games/setup.ini": b"[sound]\nirq=5\ndma=1\n"}},
         elsewhere=["C/games"],
         stdout=BANNER + backup_msg(b"c:\\games\\setup.ini", 0),
         after={"C": {"games/setup.ini": crlf(b"[sound]\nirq=7\ndma=3\n"),
                      "dos/backup": DIR,
                      "dos/backup/backup0": b"[sound]\nirq=5\ndma=1\n"}}),
]
