from e2e import BANNER, DIR, Case, backup_msg, crlf

CASES = [
    Case(name="help example",
         fmt=b"~c:\\autoexec.bat~\necho on ^ echo off\nmouse.com ^\n"
             b"^ set temp = c:\\temp ^ prompt $p$g\n#end\n",
         drives={"C": {"autoexec.bat": b"ECHO ON\nmouse.com\n   PROMPT $P$G  \n"}},
         stdout=BANNER + backup_msg(b"c:\\autoexec.bat", 0),
         after={"C": {"autoexec.bat": crlf(b"echo off\n   PROMPT $P$G  \nset temp = c:\\temp\n"),
                      "dos/backup": DIR,
                      "dos/backup/backup0": b"ECHO ON\nmouse.com\n   PROMPT $P$G  \n"}}),
    Case(name="missing format file", args=["nothere.fmt"], status=1,
         stderr=b"Unable to open text file.: No such file or directory\n"),
]
