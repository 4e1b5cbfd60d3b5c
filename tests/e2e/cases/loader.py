"""Loading the format file: headers, edit lines, comments, the end marker,
the limits and every way a format file can be malformed."""

from e2e import BANNER, DIR, Case, backup_msg, crlf, drive_hint

# Every target starts as TEXT. The edit line DEL_B drops its line "b", and
# an edit line without a caret changes no line but still rewrites the file
# (CR LF line ends): so the target after the run shows which lines of the
# format file were loaded as edit lines.
TEXT = b"a\nb\nc\n"
DEL_B = b"b ^\n"
NO_B = crlf(b"a\nc\n")
REWRITTEN = crlf(TEXT)


def hdr(name):
    return b"~c:\\" + name.encode() + b"~\n"


def loads(name, fmt, blocks=("t.txt",), edited=None, files=None, **kw):
    """A format file that loads: the blocks' targets (each named once, all
    in drive C) are backed up in order, then edited into `edited`."""
    files = dict({n: TEXT for n in blocks}, **(files or {}))
    after = {"dos/backup": DIR}
    for i, n in enumerate(blocks):
        after["dos/backup/backup%d" % i] = files[n]
    after.update(edited or {})
    return Case(name=name, fmt=fmt, drives={"C": files},
                stdout=BANNER + b"".join(backup_msg(b"c:\\" + n.encode(), i)
                                         for i, n in enumerate(blocks)),
                after={"C": after}, **kw)


NO_HEADER = b"\n ~directories~ not detected in %s, aborting!\n"
NO_END = b"\n'#end' not detected in %s, aborting!\n"
TOO_MANY_FILES = b"\nMore than 10 files in %s, aborting!\n"
TOO_MANY_LINES = b"\nMore than 29 edit lines for %s in %s, aborting!\n"


def fails(name, fmt, message, name_as=b"JOB.FMT", **kw):
    """A malformed format file: the message after the banner, exit 1, and no
    target backed up or touched (there are real targets it could reach)."""
    drives = kw.pop("drives", {"C": {"t.txt": TEXT, "u.txt": TEXT}})
    return Case(name=name, fmt=fmt, drives=drives, status=1,
                stdout=BANNER + (message % name_as if b"%s" in message else message),
                **kw)


T, U = hdr("t.txt"), hdr("u.txt")
TEN = ["t%d.txt" % i for i in range(10)]
TEN_FILES = {n: b"file %d\n" % i for i, n in enumerate(TEN)}
TEN_HEADERS = b"".join(hdr(n) for n in TEN)
LONG = b"x" * 500
LONG_DIR = "\\".join(["d" * 165] * 3)  # headers of about 500 characters
LONG_PATH_T, LONG_PATH_U = LONG_DIR + "\\t.txt", LONG_DIR + "\\u.txt"

CASES = [
    # Nothing to load.
    fails("empty format file", b"", NO_HEADER),
    fails("only comments, blank lines and end markers", b"# note\n\n   \n#end\n#END\n",
          NO_HEADER),
    fails("header line with a blank before its tilde", b" ~c:\\t.txt~\nb ^\n#end\n",
          NO_HEADER),
    # The file ends inside a block.
    fails("header is the last line", T, NO_END),
    fails("header is the last line, without a line feed", T[:-1], NO_END),
    fails("no end marker after the edit lines", T + DEL_B, NO_END),
    fails("no end marker after a comment", T + DEL_B + b"# done\n", NO_END),
    fails("end marker only before the first header", b"#end\n" + T + DEL_B, NO_END),
    fails("end marker variant as the last line", T + DEL_B + b"#end ", NO_END),
    fails("ten blocks without an end marker", TEN_HEADERS, NO_END),
    fails("tenth block full without an end marker",
          TEN_HEADERS + DEL_B * 29, NO_END),
    # A Ctrl-Z ends the format file, wherever it stands.
    fails("Ctrl-Z before the end marker", T + DEL_B + b"\x1a#end\n", NO_END),
    fails("Ctrl-Z inside an edit line", T + b"b ^\x1a\n#end\n", NO_END),
    fails("Ctrl-Z before the header", b"\x1a" + T + b"#end\n", NO_HEADER),

    # Limits.
    fails("eleven blocks", TEN_HEADERS + U + b"#end\n", TOO_MANY_FILES),
    fails("eleventh header after blocks with edit lines",
          b"".join(hdr(n) + DEL_B for n in TEN) + U + DEL_B + b"#end\n",
          TOO_MANY_FILES),
    fails("thirty edit lines", b"~c:\\Dir\\t.txt~\n" + DEL_B * 30 + b"#end\n",
          TOO_MANY_LINES % (b"c:\\Dir\\t.txt", b"JOB.FMT")),
    fails("thirty edit lines, blank ones counted",
          T + DEL_B * 28 + b"\n   \n#end\n",
          TOO_MANY_LINES % (b"c:\\t.txt", b"JOB.FMT")),
    fails("thirty edit lines in the second block",
          T + DEL_B + U + b"# a\n" + DEL_B * 30 + b"#end\n",
          TOO_MANY_LINES % (b"c:\\u.txt", b"JOB.FMT")),

    # The format file's name in messages: as given, letters a to z in capitals.
    fails("name in capitals", b"", NO_HEADER, args=["myfile.fmt"], name_as=b"MYFILE.FMT",
          drives={"C": {"myfile.fmt": b""}}),
    fails("name with other characters", b"", NO_HEADER, args=["Job-1_\u00e9.fmt"],
          name_as=b"JOB-1_\xc3\xa9.FMT", drives={"C": {"Job-1_\u00e9.fmt": b""}},
          # Windows names it in the code page of the console (OEM: 0x82).
          variants={"wine": {"stdout": BANNER + NO_HEADER % b"JOB-1_\x82.FMT"}}),
    fails("name with a directory", T, NO_END, args=["sub/Job.fmt"],
          name_as=b"SUB/JOB.FMT", drives={"C": {"sub/Job.fmt": T, "t.txt": TEXT}}),
    fails("name in the thirty lines message", T + DEL_B * 30 + b"#end\n",
          TOO_MANY_LINES % (b"c:\\t.txt", b"../C/JOB.FMT"), args=["../C/job.fmt"],
          needs=["POSIX host paths"]),

    # Loads that succeed.
    loads("header then end marker: backed up only", T + b"#end\n"),
    loads("edit line", T + DEL_B + b"#end\n", edited={"t.txt": NO_B}),
    loads("lines before the first header are skipped",
          b"#end\nb ^\n ~c:\\u.txt~\n\n" + T + DEL_B + b"#end\n",
          edited={"t.txt": NO_B}, files={"u.txt": TEXT}),
    loads("end marker without a line feed", T + DEL_B + b"#end",
          edited={"t.txt": NO_B}),
    loads("end marker in capitals without a line feed", T + b"#END",),
    loads("end marker followed by Ctrl-Z", T + DEL_B + b"#end\x1a",
          edited={"t.txt": NO_B}),
    loads("nothing after the end marker is read",
          T + DEL_B + b"#end\n" + DEL_B + b"~c:\\none~\n\x00garbage", edited={"t.txt": NO_B}),
    loads("Ctrl-Z after the end marker", T + b"#end\n\x1a" + U, ),
    loads("comments inside a block", T + b"# x\n" + DEL_B + b"#\n#end\n",
          edited={"t.txt": NO_B}),
    loads("blank edit line", T + b"\n#end\n", edited={"t.txt": REWRITTEN}),
    loads("blanks-only edit line", T + b"   \n#end\n", edited={"t.txt": REWRITTEN}),
    loads("header closes a block without edit lines", T + U + DEL_B + b"#end\n",
          blocks=("t.txt", "u.txt"), edited={"u.txt": NO_B}),
    Case(name="two blocks naming one file stay two blocks",
         fmt=T + DEL_B + T + b"a ^\n#end\n", drives={"C": {"t.txt": TEXT}},
         stdout=BANNER + backup_msg(b"c:\\t.txt", 0) + backup_msg(b"c:\\t.txt", 1),
         after={"C": {"t.txt": crlf(b"c\n"), "dos/backup": DIR,
                      "dos/backup/backup0": TEXT, "dos/backup/backup1": NO_B}}),
    loads("ten blocks", TEN_HEADERS + b"#end\n", blocks=TEN, files=TEN_FILES),
    loads("ten blocks, the last full",
          TEN_HEADERS + DEL_B * 29 + b"#end\n", blocks=TEN,
          files=dict(TEN_FILES, **{"t9.txt": TEXT}), edited={"t9.txt": NO_B}),
    loads("an eleventh header after the end marker is not read",
          TEN_HEADERS + b"#end\n" + U + b"#end\n", blocks=TEN, files=TEN_FILES),
    loads("twenty-nine edit lines", T + DEL_B * 29 + b"#end\n",
          edited={"t.txt": NO_B}),
    loads("twenty-nine edit lines, blank ones counted",
          T + DEL_B * 27 + b"\n   \n#end\n", edited={"t.txt": NO_B}),
    loads("twenty-nine edit lines then a header",
          T + DEL_B * 29 + U + DEL_B + b"#end\n", blocks=("t.txt", "u.txt"),
          edited={"t.txt": NO_B, "u.txt": NO_B}),
    loads("comments beyond twenty-nine edit lines",
          T + (b"# note\n" + DEL_B) * 29 + b"# more\n" * 40 + b"#end\n",
          edited={"t.txt": NO_B}),

    # The path is the header's text after the tilde, less its last two
    # characters, whatever they are.
    loads("header without its closing tilde", b"~c:\\t.txt\n" + DEL_B + b"#end\n",
          blocks=("t.tx",), edited={"t.tx": NO_B}),
    loads("header with a blank after its closing tilde",
          b"~c:\\t.txt~ \n" + DEL_B + b"#end\n", blocks=("t.txt~",),
          edited={"t.txt~": NO_B}),
    loads("header with text after its closing tilde",
          b"~c:\\t.txt~ab\n#end\n", blocks=("t.txt~a",)),
    Case(name="header with blanks inside its tildes", fmt=b"~ c:\\t.txt ~\n#end\n",
         drives={"C": {"t.txt": TEXT}}, status=1,
         stdout=BANNER + b"\nError! Unable to change drive, check your path line.\n",
         stderr=drive_hint(b" c:\\t.txt "),
         after={"C": {"dos/backup": DIR}}),
    Case(name="header with an empty path", fmt=b"~~\n#end\n",
         drives={"C": {"t.txt": TEXT}}, status=1,
         stdout=BANNER + b"\nError! Unable to change drive, check your path line.\n",
         stderr=drive_hint(b""),
         after={"C": {"dos/backup": DIR}}),

    # Which lines inside a block are end markers, comments or edit lines. The
    # line stands between two blocks: an end marker leaves u.txt alone, a
    # comment changes nothing, an edit line rewrites t.txt.
    *[loads("end marker %r" % line, T + line + U + DEL_B + b"#end\n")
      for line in (b"#end\n", b"#END\n", b"#eNd\n", b"#End\r\n")],
    *[loads("comment %r" % line, T + line + U + DEL_B + b"#end\n",
            blocks=("t.txt", "u.txt"), edited={"u.txt": NO_B})
      for line in (b"#end \n", b"# end\n", b"#\n", b"#endx\n", b"#end#end\n",
                   b"#" + LONG + b"\n")],
    *[loads("edit line %r" % line, T + line + U + DEL_B + b"#end\n",
            blocks=("t.txt", "u.txt"), edited={"t.txt": REWRITTEN, "u.txt": NO_B})
      for line in (b" #end\n", b"\t#end\n", b" ~c:\\u.txt~\n", b"x#end\n")],

    # Long lines are whole lines: no piece of one is a line of its own.
    loads("long edit line", T + LONG + b" ^\n#end\n",
          files={"t.txt": b"a\n" + LONG + b"\nb\n"},
          edited={"t.txt": crlf(b"a\nb\n")}),
    loads("long edit line with an end marker at its 180th character",
          T + b"y" * 179 + b"#end\n" + DEL_B + b"#end\n", edited={"t.txt": NO_B}),
    loads("long line before the first header",
          b"x" * 178 + U + T + b"#end\n", files={"u.txt": TEXT}),
    Case(name="long header lines",
         fmt=b"~c:\\" + LONG_PATH_T.encode() + b"~\n" + DEL_B +
             b"~c:\\" + LONG_PATH_U.encode() + b"~\n#end\n",
         drives={"C": {LONG_DIR.replace("\\", "/") + "/t.txt": TEXT,
                       LONG_DIR.replace("\\", "/") + "/u.txt": b"u\n"}},
         stdout=BANNER + backup_msg(b"c:\\" + LONG_PATH_T.encode(), 0)
                + backup_msg(b"c:\\" + LONG_PATH_U.encode(), 1),
         after={"C": {LONG_DIR.replace("\\", "/") + "/t.txt": NO_B,
                      "dos/backup": DIR, "dos/backup/backup0": TEXT,
                      "dos/backup/backup1": b"u\n"}}),

    # Carriage returns are dropped wherever they stand; Ctrl-Z ends the file.
    loads("CR LF format file", crlf(T + DEL_B + b"#end\n"), edited={"t.txt": NO_B}),
    loads("carriage returns inside lines",
          b"\r~c:\\t.t\rxt~\r\r\nb \r^\n#e\rnd\r", edited={"t.txt": NO_B}),

    # A line is text up to a zero byte: the rest of it, its line feed
    # included, is not read as part of the path or the edit line.
    loads("zero byte in a header", b"~c:\\t.txt~~\x00u.txt~\n" + DEL_B + b"#end\n",
          edited={"t.txt": NO_B}, files={"u.txt": TEXT}),
    *[loads("zero byte in edit line %r" % line, T + line + b"#end\n", edited={"t.txt": after})
      for line, after in ((b"b ^\x00 x ^ y\n", NO_B), (b"b\x00 ^\n", REWRITTEN),
                          (b"b ^ y\x00z\n", crlf(b"a\ny\nc\n")), (b"\x00b ^\n", REWRITTEN))],
    loads("zero byte behind an end marker: a comment", T + b"#end\x00\n" + DEL_B + b"#end\n",
          edited={"t.txt": NO_B}),
    fails("zero byte behind an end marker on the last line", T + b"#end\x00", NO_END),
]
