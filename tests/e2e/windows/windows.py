"""Cases of the Windows host alone (run by the wine backend only): names in
the code page of paths or in UTF-8, the format file's own name, targets that
are devices, and a target's own access rules."""

from e2e import BANNER, DIR, Case, File, backup_msg, crlf

NOT_REGULAR = b"Unable to open file for backup.: not a regular file\n"


def edited(name, path, host_name, before=b"old\n", edit=b"old ^ new", after=b"new\n",
           mark=b"", fmt_name="job.fmt", others=None, mode=None):
    """A case of one target, path in the format file fmt_name (after mark),
    which the host names host_name, edited from before to after; its mode
    kept where one is given."""
    fmt = mark + b"~" + path + b"~\n" + edit + b"\n#end\n"
    drive_c = dict(others or {}, **{host_name: File(before, mode), fmt_name: fmt})
    return Case(name=name, args=[fmt_name], drives={"C": drive_c},
                stdout=BANNER + backup_msg(path, 0),
                after={"C": {host_name: File(crlf(after), mode), "dos/backup": DIR,
                             "dos/backup/backup0": before}})


CASES = [
    # 0x82 is e-acute in the OEM code pages 437 and 850: the file that
    # Windows (and the host beneath Wine) names "caf\u00e9.txt".
    edited("target named in the OEM code page", b"c:\\caf\x82.txt", "caf\u00e9.txt"),
    edited("directory named in the OEM code page", b"c:\\\x8ee\\t.txt",  # A-umlaut
           "\u00c4e/t.txt", before=b"old\nkeep\n", edit=b"old ^", after=b"keep\n"),
    # After a UTF-8 mark the paths are UTF-8, whatever the code page.
    edited("target named in UTF-8 after the mark", b"c:\\caf\xc3\xa9.txt", "caf\u00e9.txt",
           mark=b"\xef\xbb\xbf"),
    # The format file is opened by the name the command line holds, which
    # the code page cannot spell: never by a look-alike of it.
    edited("format file named outside the code page", b"c:\\t.txt", "t.txt",
           fmt_name="za\u017c\u00f3\u0142\u0107.fmt",
           others={"zaz\u00f3lc.fmt": b"~c:\\t.txt~\nold ^ look-alike\n#end\n"}),
    # A target that only its owner may use stays so: on the host below Wine
    # its mode is the DACL it keeps (temp.ffp alone would be made 0644).
    edited("replaced target keeps a DACL of its owner's only", b"c:\\t.txt", "t.txt",
           mode=0o770),
    # A run keeps each drive's current directory, as cmd.exe keeps them,
    # also when it was not started from cmd.exe: back on drive C after a
    # block on D, "c:t.txt" and temp.ffp are in C's, not in its root.
    Case(name="each drive keeps its current directory",
         cwd="C/work", args=["job.fmt"],
         drives={"C": {"work/job.fmt": b"~d:\\d.txt~\nold ^ new\n~c:t.txt~\nold ^ new\n#end\n",
                       "work/t.txt": b"old\n", "t.txt": b"old\n"},
                 "D": {"d.txt": b"old\n"}},
         stdout=BANNER + backup_msg(b"d:\\d.txt", 0) + backup_msg(b"c:t.txt", 1),
         after={"C": {"work/t.txt": crlf(b"new\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"old\n", "dos/backup/backup1": b"old\n"},
                "D": {"d.txt": crlf(b"new\n")}}),
    # A device is never read nor written, whichever directory names it.
    *[Case(name="device target " + path.decode(),
           fmt=b"~" + path + b"~\nx ^\n#end\n",
           stdout=BANNER + b"Problem file: " + path, stderr=NOT_REGULAR, status=1,
           after={"C": {"dos/backup": DIR}})
      for path in (b"c:\\nul", b"c:\\dos\\NUL", b"C:NUL", b"c:\\con", b"c:\\CONIN$",
                   b"c:\\dos\\conout$", b"c:\\com1")],
]
