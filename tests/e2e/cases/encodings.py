"""Text that is not plain 8-bit: targets in UTF-16 or UTF-32, which the
text rules would destroy, are refused at their backup; a target's UTF-8
byte order mark stays first and is not part of its first line; a format
file saved as UTF-16 is read as its text."""

from e2e import BANNER, DIR, Case, backup_msg, crlf, edit

T = b"c:\\t.txt"
MARK = b"\xef\xbb\xbf"
WIDE_REFUSED = b"Unable to open file for backup.: the file is UTF-16 or UTF-32 text\n"


def utf16(text, order="little"):
    return text.decode("utf-8").encode("utf-16-le" if order == "little" else "utf-16-be")


def utf32(text, order="little"):
    return text.decode("utf-8").encode("utf-32-le" if order == "little" else "utf-32-be")


WIDE_TEXT = b"echo on\r\nmouse.com\r\n"

# --- wide targets: refused before anything is written ---------------------------
WIDE = [
    ("UTF-16 little-endian", b"\xff\xfe" + utf16(WIDE_TEXT)),
    ("UTF-16 big-endian", b"\xfe\xff" + utf16(WIDE_TEXT, "big")),
    ("UTF-32 little-endian", b"\xff\xfe\0\0" + utf32(WIDE_TEXT)),
    ("UTF-32 big-endian", b"\0\0\xfe\xff" + utf32(WIDE_TEXT, "big")),
    ("UTF-16 mark alone", b"\xff\xfe"),
]

WIDE_CASES = [
    Case(name="%s target is refused at its backup" % name,
         fmt=b"~c:\\t.txt~\nmouse.com ^\n#end\n",
         drives={"C": {"t.txt": data}},
         stdout=BANNER + b"Problem file: " + T, stderr=WIDE_REFUSED, status=1,
         after={"C": {"dos/backup": DIR}})
    for name, data in WIDE]

WIDE_CASES += [
    # The run ends there: the blocks before it stay edited.
    Case(name="a UTF-16 target ends the run after the blocks before it",
         fmt=b"~c:\\a.txt~\nmouse.com ^\n~c:\\t.txt~\nmouse.com ^\n#end\n",
         drives={"C": {"a.txt": b"mouse.com\nx\n", "t.txt": b"\xff\xfe" + utf16(WIDE_TEXT)}},
         stdout=BANNER + backup_msg(b"c:\\a.txt", 0) + b"Problem file: " + T,
         stderr=WIDE_REFUSED, status=1,
         after={"C": {"a.txt": crlf(b"x\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"mouse.com\nx\n"}}),
    # Only a mark at the very start tells wide text.
    edit("the bytes of a mark after the start are text", b"mouse.com ^\n",
         b"x\n\xff\xfe\n\xfe\xff\nmouse.com\n", b"x\n\xff\xfe\n\xfe\xff\n"),
    edit("one byte FF is text", b"mouse.com ^\n", b"\xff\nmouse.com\n", b"\xff\n"),
    edit("00 00 without FE FF is text", b"mouse.com ^\n", b"\0\0\nmouse.com\n", b"\0\0\n"),
]

# --- a target's UTF-8 mark ------------------------------------------------------
# (name, edit lines, target before, target after); one edit line is one
# rewrite, two or more are written as one block: both keep the mark.
MARKED = [
    ("replace on the first line after a mark", b"echo on ^ echo off\n",
     MARK + b"echo on\nmouse.com\n", MARK + b"echo off\nmouse.com\n"),
    ("partial replace on the first line after a mark", b"@@files= ^ FILES=40\n",
     MARK + b"FILES=20\n", MARK + b"FILES=40\n"),
    ("delete of the first line after a mark", b"echo on ^\n",
     MARK + b"echo on\nmouse.com\n", MARK + b"mouse.com\n"),
    ("insert after the first line after a mark", b"^ rem added ^ echo on\n",
     MARK + b"echo on\nmouse.com\n", MARK + b"echo on\nrem added\nmouse.com\n"),
    ("replace or insert finds the first line after a mark",
     b"echo on ^ echo off ^ mouse.com\n",
     MARK + b"echo on\nmouse.com\n", MARK + b"echo off\nmouse.com\n"),
    ("a block of edit lines after a mark",
     b"echo on ^ echo off\nmouse.com ^\n^ rem added ^ echo off\n",
     MARK + b"echo on\nmouse.com\nprompt $p$g\n",
     MARK + b"echo off\nrem added\nprompt $p$g\n"),
    ("a mark alone is an empty text: append", b"files=40 ^ files=40 ^ @\n",
     MARK, MARK + b"files=40\n"),
    ("a mark alone is an empty text: append in a block",
     b"x ^\nfiles=40 ^ files=40 ^ @\n", MARK, MARK + b"files=40\n"),
    ("a mark alone stays when nothing matches", b"echo on ^\n", MARK, MARK),
    ("deleting every line keeps the mark", b"echo on ^\n", MARK + b"echo on\n", MARK),
    # The mark is no line: a first line without a line feed is still the
    # last line, and an append starts a line of its own after it.
    ("append after a mark and a last line without line feed",
     b"files=40 ^ files=40 ^ @\n", MARK + b"echo on", MARK + b"echo on\nfiles=40\n"),
    # Its bytes anywhere else are text, as any other.
    ("a mark's bytes on a later line are text", b"echo on ^\n",
     b"x\n" + MARK + b"echo on\necho on\n", b"x\n" + MARK + b"echo on\n"),
]

# --- a format file saved as UTF-16 -----------------------------------------------
JOB16 = b"~c:\\t.txt~\r\nmouse.com ^\r\n#end\r\n"
TARGET = {"C": {"t.txt": b"echo on\nmouse.com\n"}}
EDITED = {"C": {"t.txt": crlf(b"echo on\n"), "dos/backup": DIR,
                "dos/backup/backup0": b"echo on\nmouse.com\n"}}
NOT_UTF16 = b"Unable to open text file.: Invalid or incomplete multibyte or wide character\n"


def surrogate_alone(units):
    """UTF-16 little-endian units with the first half of a pair and no
    second half before the edit line."""
    at = units.index(utf16(b"mouse"))
    return units[:at] + b"\x00\xd8" + units[at:]


FORMAT16_CASES = [
    Case(name="UTF-16 format file, " + name, fmt=data, drives=TARGET,
         stdout=BANNER + backup_msg(T, 0), after=EDITED)
    for name, data in [
        ("little-endian, as a Windows shell writes it", b"\xff\xfe" + utf16(JOB16)),
        ("big-endian", b"\xfe\xff" + utf16(JOB16, "big")),
    ]]
FORMAT16_CASES += [
    # Names beyond ASCII reach the host as UTF-8.
    Case(name="UTF-16 format file names a file beyond ASCII",
         fmt=b"\xff\xfe" + utf16("~c:\\za\u017c\u00f3\u0142\u0107.txt~\nmouse.com ^\n#end\n"
                                 .encode("utf-8")),
         drives={"C": {"za\u017c\u00f3\u0142\u0107.txt": b"mouse.com\nx\n"}},
         stdout=BANNER + backup_msg("c:\\za\u017c\u00f3\u0142\u0107.txt".encode("utf-8"), 0),
         after={"C": {"za\u017c\u00f3\u0142\u0107.txt": crlf(b"x\n"), "dos/backup": DIR,
                      "dos/backup/backup0": b"mouse.com\nx\n"}},
         needs=["UTF-8 names (paths on Windows are in the console's code page)"]),
]
FORMAT16_CASES += [
    Case(name="UTF-16 format file with " + name + " is refused", fmt=data,
         drives=TARGET, stderr=NOT_UTF16, status=1,
         untouched=True)
    for name, data in [
        ("an odd number of bytes", b"\xff\xfe" + utf16(JOB16) + b"\n"),
        ("a lone surrogate", b"\xff\xfe" + surrogate_alone(utf16(JOB16))),
        ("a lone surrogate, big-endian",
         b"\xfe\xff" + utf16(JOB16, "big").replace(b"\0m", b"\xdc\0\0m", 1)),
    ]]

CASES = WIDE_CASES + [edit(*row) for row in MARKED] + FORMAT16_CASES
