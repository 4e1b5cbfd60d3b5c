"""The per-file pass: the walk through the blocks and drives, the drive
check, the backup copy and the classification of edit lines.

Backup copies always go to c:\\dos\\backup, whatever the target's drive;
"temp.ffp" is made in the current directory of the target's drive, which is
only seen when a read-only target keeps it from being renamed.
"""

from e2e import BANNER, DIR, Case, File, backup_msg, crlf, drive_hint

DRIVE_MSG = b"\nError! Unable to change drive, check your path line.\n"
NO_BACKUP_OPEN = b"Unable to open file for backup.: "


def backups(*copies, at="dos/backup"):
    """The backup directory with backup0, backup1, ... holding `copies`."""
    found = {at: DIR}
    for n, data in enumerate(copies):
        found["%s/backup%d" % (at, n)] = data
    return found


def rename_error(target):
    return b"Unable to rename 'temp.ffp' to " + target + b"\n"


CASES = [
    # --- the walk through blocks and drives ---------------------------------
    Case(name="blocks on two drives back up to drive C",
         fmt=b"~c:\\autoexec.bat~\nmouse.com ^\n"
             b"~d:\\config.sys~\nfiles=20 ^ files=40\n"
             b"~c:\\autoexec.bat~\n#end\n",
         drives={"C": {"autoexec.bat": b"mouse.com\nprompt $p$g\n"},
                 "D": {"config.sys": b"FILES=20\nbuffers=10\n"}},
         stdout=BANNER + backup_msg(b"c:\\autoexec.bat", 0)
         + backup_msg(b"d:\\config.sys", 1) + backup_msg(b"c:\\autoexec.bat", 2),
         after={"C": dict({"autoexec.bat": crlf(b"prompt $p$g\n")},
                          **backups(b"mouse.com\nprompt $p$g\n",
                                    b"FILES=20\nbuffers=10\n",
                                    crlf(b"prompt $p$g\n"))),
                "D": {"config.sys": crlf(b"files=40\nbuffers=10\n")}}),
    # On DOS the shell shares the current drive: a batch file that ran the
    # job from C: goes on on C: (the DOS backend checks where every case
    # ends).
    Case(name="run whose last block is on drive D ends on drive C",
         fmt=b"~d:\\config.sys~\nfiles=20 ^ files=40\n#end\n",
         drives={"C": {}, "D": {"config.sys": b"FILES=20\n"}},
         stdout=BANNER + backup_msg(b"d:\\config.sys", 0),
         after={"C": backups(b"FILES=20\n"),
                "D": {"config.sys": crlf(b"files=40\n")}}),
    # The rename of a read-only target fails, so "temp.ffp" stays where it
    # was made: the root of drive D, D's current directory.
    Case(name="temp file of a drive D target is made in the root of D",
         fmt=b"~d:\\sub\\x.sys~\ndos=high ^\n#end\n",
         drives={"D": {"sub/x.sys": File(b"dos=high\nfiles=40\n", 0o444)}},
         stdout=BANNER + backup_msg(b"d:\\sub\\x.sys", 0) + rename_error(b"d:\\sub\\x.sys"),
         stderr=b"Rename Error!: Permission denied\n",
         status=2,
         after={"C": backups(File(b"dos=high\nfiles=40\n", 0o644)),
                "D": {"temp.ffp": File(crlf(b"files=40\n"), 0o644)}}),
    Case(name="relative target is found in the current directory of drive C",
         fmt=b"~config.sys~\nfiles=20 ^ files=40\n#end\n",
         drives={"C": {"config.sys": b"files=20\n"}},
         stdout=BANNER + backup_msg(b"config.sys", 0),
         after={"C": dict({"config.sys": crlf(b"files=40\n")}, **backups(b"files=20\n"))}),
    # Started in C/sub: that is drive C's current directory. Relative targets
    # and "temp.ffp" land there; the backups stay in c:\dos\backup.
    Case(name="start directory below the root is drive C's current directory",
         fmt=b"~config.sys~\nfiles=20 ^ files=40\n"
             b"~c:config.sys~\nbuffers=10 ^\n"
             b"~c:\\config.sys~\nroot ^ top\n"
             b"~c:\\ro.txt~\nkeep ^\n#end\n",
         drives={"C": {"sub/config.sys": b"files=20\nbuffers=10\n",
                       "config.sys": b"root\n",
                       "ro.txt": File(b"keep\nmore\n", 0o444)}},
         cwd="C/sub", args=["../job.fmt"],
         stdout=BANNER + backup_msg(b"config.sys", 0) + backup_msg(b"c:config.sys", 1)
         + backup_msg(b"c:\\config.sys", 2) + backup_msg(b"c:\\ro.txt", 3)
         + rename_error(b"c:\\ro.txt"),
         stderr=b"Rename Error!: Permission denied\n",
         status=2,
         after={"C": dict({"sub/config.sys": crlf(b"files=40\n"),
                           "config.sys": crlf(b"top\n"),
                           "sub/temp.ffp": File(crlf(b"more\n"), 0o644)},
                          **backups(b"files=20\nbuffers=10\n", crlf(b"files=40\nbuffers=10\n"),
                                    b"root\n", File(b"keep\nmore\n", 0o644)))}),

    # --- the drive check ----------------------------------------------------
    *[Case(name="drive check fails for " + why,
           fmt=b"~" + path + b"~\nmouse.com ^\n#end\n",
           drives={"C": {"autoexec.bat": b"mouse.com\n", "config.sys": b"mouse.com\n"}},
           env=env,
           stdout=BANNER + DRIVE_MSG, stderr=hint or drive_hint(path), status=1,
           after={"C": {"dos/backup": DIR}})
      for why, path, env, hint in [
          ("a path from the root without a letter", b"\\autoexec.bat", {}, None),
          ("a path from the current directory", b".\\config.sys", {}, None),
          ("an empty path", b"", {}, None),
          ("an unmapped letter", b"q:\\x", {}, None),
          ("a letter mapped to no directory", b"q:\\x", {"MORV_DRIVE_Q": "{top}/nothere"},
           b"morv: drive Q: of q:\\x is not mapped: MORV_DRIVE_Q names {top}/nothere, "
           b"which does not exist\n"),
          ("a digit", b"1:\\autoexec.bat", {}, None),
      ]],
    Case(name="drive check failure keeps the blocks already edited",
         fmt=b"~c:\\a.txt~\nx ^\n~\\a.txt~\ny ^\n#end\n",
         drives={"C": {"a.txt": b"x\ny\n"}},
         stdout=BANNER + backup_msg(b"c:\\a.txt", 0) + DRIVE_MSG,
         stderr=drive_hint(b"\\a.txt"), status=1,
         after={"C": dict({"a.txt": crlf(b"y\n")}, **backups(b"x\ny\n"))}),

    # --- the backup copy ----------------------------------------------------
    Case(name="no dos directory: the backup copy cannot be made",
         fmt=b"~c:\\autoexec.bat~\nmouse.com ^\n#end\n",
         drives={"C": {"autoexec.bat": b"mouse.com\n"}},
         no_dos=True,
         stdout=BANNER + b"Problem file: c:\\dos\\backup\\backup0",
         stderr=NO_BACKUP_OPEN + b"No such file or directory\n",
         status=1),
    # c:\dos is there but the backup directory cannot be made in it: the
    # report carries why, not the missing directory the open then meets.
    Case(name="dos directory not writable: the backup directory's own failure",
         fmt=b"~c:\\autoexec.bat~\nmouse.com ^\n#end\n",
         drives={"C": {"autoexec.bat": b"mouse.com\n"}},
         modes={"C/dos": 0o555}, unprivileged=True,
         stdout=BANNER + b"Problem file: c:\\dos\\backup\\backup0",
         stderr=NO_BACKUP_OPEN + b"Permission denied\n",
         status=1),
    Case(name="backup directory is found whatever the case of dos",
         fmt=b"~c:\\a.txt~\nx ^\n#end\n",
         drives={"C": {"DOS": DIR, "a.txt": b"x\ny\n"}},
         no_dos=True,
         stdout=BANNER + backup_msg(b"c:\\a.txt", 0),
         after={"C": dict({"a.txt": crlf(b"y\n")}, **backups(b"x\ny\n", at="DOS/backup"))}),
    Case(name="missing target ends the run before its backup",
         fmt=b"~c:\\a.txt~\nx ^\n~c:\\nothere.bat~\nx ^\n#end\n",
         drives={"C": {"a.txt": b"x\ny\n"}},
         stdout=BANNER + backup_msg(b"c:\\a.txt", 0) + b"Problem file: c:\\nothere.bat",
         stderr=NO_BACKUP_OPEN + b"No such file or directory\n",
         status=1,
         after={"C": dict({"a.txt": crlf(b"y\n")}, **backups(b"x\ny\n"))}),
    Case(name="target that is a directory cannot be backed up",
         fmt=b"~c:\\sub~\nx ^\n#end\n",
         drives={"C": {"sub": DIR}},
         stdout=BANNER + b"Problem file: c:\\sub",
         stderr=NO_BACKUP_OPEN + b"Is a directory\n",
         status=1,
         after={"C": {"dos/backup": DIR}}),
    Case(name="empty target gives an empty backup",
         fmt=b"~c:\\empty.txt~\nx ^\n#end\n",
         drives={"C": {"empty.txt": b""}},
         stdout=BANNER + backup_msg(b"c:\\empty.txt", 0),
         after={"C": backups(b"")}),
    Case(name="target named twice: backup1 holds what block 0 left",
         fmt=b"~c:\\autoexec.bat~\nmouse.com ^\n~c:\\autoexec.bat~\necho on ^ echo off\n#end\n",
         drives={"C": {"autoexec.bat": b"echo on\nmouse.com\n"}},
         stdout=BANNER + backup_msg(b"c:\\autoexec.bat", 0) + backup_msg(b"c:\\autoexec.bat", 1),
         after={"C": dict({"autoexec.bat": crlf(b"echo off\n")},
                          **backups(b"echo on\nmouse.com\n", crlf(b"echo on\n")))}),
    # The backup is the target byte for byte: carriage returns of any kind,
    # a Ctrl-Z and what follows it, a last line without a line feed, a line
    # of more than 179 characters. A block without edit lines leaves the
    # target as it is.
    *[Case(name="backup is byte for byte: " + what,
           fmt=b"~c:\\t.txt~\n#end\n",
           drives={"C": {"t.txt": data}},
           stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
           after={"C": backups(data)})
      for what, data in [
          ("CR LF", b"one\r\ntwo\r\n"),
          ("LF", b"one\ntwo\n"),
          ("lone CR", b"one\rtwo\r"),
          ("Ctrl-Z", b"one\r\n\x1atwo\r\n\x1a"),
          ("mixed, long line, no last line feed",
           b"a\r\nb\nc\rd\r\r\n" + b"L" * 400 + b"\n\x1a\x1ae\r\nlast"),
          # More than a few of the blocks a copy moves at a time, ending
          # inside one: the host's own copy where it has one.
          ("larger than the copy's buffer",
           b"".join(b"line %05d\r\n" % n if n % 9 else b"line\r\x1a\x00\n"
                    for n in range(20000)) + b"last"),
      ]],
    Case(name="ten blocks use backup0 to backup9 in format file order",
         fmt=b"".join(b"~c:\\f%d.txt~\n" % (9 - n) for n in range(10)) + b"drop ^\n#end\n",
         drives={"C": {"f%d.txt" % n: b"file %d\ndrop\n" % n for n in range(10)}},
         stdout=BANNER + b"".join(backup_msg(b"c:\\f%d.txt" % (9 - n), n) for n in range(10)),
         after={"C": dict({"f0.txt": crlf(b"file 0\n")},
                          **backups(*[b"file %d\ndrop\n" % (9 - n) for n in range(10)]))}),
    # Names are looked up without regard to case; the file keeps the
    # spelling it has on disk.
    Case(name="target name is looked up without regard to case",
         fmt=b"~C:\\AUTOEXEC.BAT~\nmouse.com ^\n~c:\\Sub\\Config.Sys~\nfiles=20 ^ files=40\n#end\n",
         drives={"C": {"autoexec.bat": b"mouse.com\nrem\n", "sub/config.sys": b"files=20\n"}},
         stdout=BANNER + backup_msg(b"C:\\AUTOEXEC.BAT", 0) + backup_msg(b"c:\\Sub\\Config.Sys", 1),
         after={"C": dict({"autoexec.bat": crlf(b"rem\n"), "sub/config.sys": crlf(b"files=40\n")},
                          **backups(b"mouse.com\nrem\n", b"files=20\n"))}),
]

# --- classification ----------------------------------------------------------
# Each edit line runs alone on the same target. Its effect shows which command
# it went to: a delete drops 'mouse', 'old' or '^' (leading parts of the edit
# line), a replace of 'mouse.com' empties those lines, and an insert with
# fewer than two parts, or an empty anchor, changes nothing. Every edit line
# rewrites the target once, so LF becomes CR LF even when nothing changes.
TARGET = b"abc\n^abc\nmouse.com\nmouse\nold\nold^new\n^\nother\n"
UNCHANGED = TARGET
CLASSIFY = [
    ("caret before the line feed after a blank is a delete", b"mouse.com ^\n",
     b"abc\n^abc\nold\nold^new\n^\nother\n"),
    ("caret before the line feed is a delete", b"mouse.com^\n",
     b"abc\n^abc\nold\nold^new\n^\nother\n"),
    ("blank after the last caret is a replace", b"mouse.com ^ \n",
     b"abc\n^abc\n\n\nold\nold^new\n^\nother\n"),
    ("tab after the last caret is a replace", b"mouse.com ^\t\n",
     b"abc\n^abc\n\t\n\t\nold\nold^new\n^\nother\n"),
    ("no caret is a replace that changes nothing", b"mouse.com\n", UNCHANGED),
    ("leading caret with one part is an insert that changes nothing", b"^abc\n", UNCHANGED),
    ("leading caret wins over a last caret", b"^abc^\n", UNCHANGED),
    ("leading caret with two parts is an insert", b"^new line^ABC\n",
     b"abc\nnew line\n^abc\nmouse.com\nmouse\nold\nold^new\n^\nother\n"),
    ("caret inside and at the end is a delete", b"old^new^\n",
     b"abc\n^abc\nmouse.com\nmouse\n^\nother\n"),
    ("empty edit line is a replace that changes nothing", b"\n", UNCHANGED),
    ("lone caret is an insert that changes nothing", b"^\n", UNCHANGED),
]
CASES += [
    Case(name="classification: " + what,
         fmt=b"~c:\\t.txt~\n" + line + b"#end\n",
         drives={"C": {"t.txt": TARGET}},
         stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
         after={"C": dict({"t.txt": crlf(result)}, **backups(TARGET))})
    for what, line, result in CLASSIFY
]
# A format file with CR LF line ends classifies alike: the carriage returns
# never reach the edit lines.
CASES.append(
    Case(name="classification: CR LF format file",
         fmt=b"~c:\\t.txt~\r\nmouse.com ^\r\nold ^ new \r\n#end\r\n",
         drives={"C": {"t.txt": TARGET}},
         stdout=BANNER + backup_msg(b"c:\\t.txt", 0),
         after={"C": dict({"t.txt": crlf(b"abc\n^abc\nnew\nold^new\n^\nother\n")},
                          **backups(TARGET))}))
