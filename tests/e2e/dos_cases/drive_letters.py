"""Cases only MORV.EXE has: drives A: and B: always exist on DOS, with a
disk in them or not, so a header without "c:" (whose drive is its first
letter) passes the drive check there and the file is looked for on A:."""

from e2e import BANNER, DIR, Case

CASES = [
    Case(name="header without c: looks for the file on drive A:",
         fmt=b"~autoexec.bat~\nmouse.com ^\n#end\n",
         drives={"C": {"autoexec.bat": b"mouse.com\n"}}, needs=["DOS"],
         stdout=BANNER + b"Problem file: autoexec.bat",
         stderr=b"Unable to open file for backup.: No such file or directory\n", status=1,
         after={"C": {"dos/backup": DIR}}),
]
