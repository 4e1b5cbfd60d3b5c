"""Cases of the Windows host alone (run by the wine backend only): names in
the code page of paths or in UTF-8, the format file's own name, targets that
are devices, and a target's own access rules."""

from e2e import BANNER, DIR, Case, File, backup_msg, crlf

NOT_REGULAR = b"Unable to open file for backup.: not a regular file\n"

CASES = [
    # 0x82 is e-acute in the OEM code pages 437 and 850: the file that
    # Windows (and the host beneath Wine) names "caf\u00e9.txt".
    Case(name="target named in the OEM code page",
         fmt=b"~c:\\caf\x82.txt~\nold ^ new\n#end\n",
         drives={"C": {"caf\u00e9.txt": b"old\n"}},
         stdout=BANNER + backup_msg(b"c:\\caf\x82.txt", 0),
         after={"C": {"caf\u00e9.txt": crlf(b"new\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"old\n"}}),
    Case(name="directory named in the OEM code page",
         fmt=b"~c:\\\x8ee\\t.txt~\nold ^\n#end\n",  # A-umlaut
         drives={"C": {"\u00c4e/t.txt": b"old\nkeep\n"}},
         stdout=BANNER + backup_msg(b"c:\\\x8ee\\t.txt", 0),
         after={"C": {"\u00c4e/t.txt": crlf(b"keep\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"old\nkeep\n"}}),
    # After a UTF-8 mark the paths are UTF-8, whatever the code page.
    Case(name="target named in UTF-8 after the mark",
         fmt=b"\xef\xbb\xbf~c:\\caf\xc3\xa9.txt~\nold ^ new\n#end\n",
         drives={"C": {"caf\u00e9.txt": b"old\n"}},
         stdout=BANNER + backup_msg(b"c:\\caf\xc3\xa9.txt", 0),
         after={"C": {"caf\u00e9.txt": crlf(b"new\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"old\n"}}),
    # The format file is opened by the name the command line holds, which
    # the code page cannot spell: never by a look-alike of it.
    Case(name="format file named outside the code page",
         args=["za\u017c\u00f3\u0142\u0107.fmt"],
         drives={"C": {"za\u017c\u00f3\u0142\u0107.fmt": b"~c:\\t.txt~\nold ^ new\n#end\n",
                       "zaz\u00f3lc.fmt": b"~c:\\t.txt~\nold ^ look-alike\n#end\n",
                       "t.txt": b"old\n"}},
         stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
         after={"C": {"t.txt": crlf(b"new\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"old\n"}}),
    # A target that only its owner may use stays so: on the host below Wine
    # its mode is the DACL it keeps (temp.ffp alone would be made 0644).
    Case(name="replaced target keeps a DACL of its owner's only",
         fmt=b"~c:\\t.txt~\nold ^ new\n#end\n",
         drives={"C": {"t.txt": File(b"old\n", 0o770)}},
         stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
         after={"C": {"t.txt": File(crlf(b"new\n"), 0o770), "dos/backup": DIR,
                      "dos/backup/backup0": b"old\n"}}),
    # A device is never read nor written, whichever directory names it.
    *[Case(name="device target " + path.decode(),
           fmt=b"~" + path + b"~\nx ^\n#end\n",
           stdout=BANNER + b"Problem file: " + path, stderr=NOT_REGULAR, status=1,
           after={"C": {"dos/backup": DIR}})
      for path in (b"c:\\nul", b"c:\\dos\\NUL", b"C:NUL", b"c:\\con", b"c:\\CONIN$",
                   b"c:\\dos\\conout$", b"c:\\com1")],
]
