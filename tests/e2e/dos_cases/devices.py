"""Devices on DOS, and inside a disk image, where the names are DOS's: CON,
NUL, PRN and the others are found under every directory of every drive,
whatever the extension. A target that is one is refused before a byte of
it is read, and nothing is written."""

from e2e import BANNER, DIR, Case

NOT_REGULAR = b"Unable to open file for backup.: not a regular file\n"

CASES = [
    Case(name="device target " + path.decode(),
         fmt=b"~" + path + b"~\nb ^\n#end\n",
         drives={"C": {"sub": DIR}},
         stdout=BANNER + b"Problem file: " + path,
         stderr=NOT_REGULAR, status=1,
         after={"C": {"dos/backup": DIR}})
    for path in (b"c:\\nul", b"c:\\sub\\con", b"c:\\prn.txt")
]

# A name with wildcards is no file: nothing that matches it is touched.
CASES.append(
    Case(name="target with wildcards matches no file",
         fmt=b"~c:\\*.txt~\nb ^\n#end\n",
         drives={"C": {"t.txt": b"b\n", "u.txt": b"b\n"}},
         stdout=BANNER + b"Problem file: c:\\*.txt",
         stderr=b"Unable to open file for backup.: No such file or directory\n",
         status=1,
         after={"C": {"dos/backup": DIR}}))
