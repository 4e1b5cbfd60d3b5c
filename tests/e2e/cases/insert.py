"""The insert-after command: an edit line that begins with a caret puts its
insert text on a new line after every line equal to its anchor text.

Every case edits C/t.txt from one file block; the target is rewritten with
CR LF line ends, and backup0 holds it byte for byte as it was.
"""

from e2e import BANNER, Case, DIR, backup_msg, crlf, edit


# (name, edit lines, target before, target after)
INSERT = [
    # The anchor line is kept as read; only a whole-line match counts.
    ("set temp example",
     b"^ set temp = c:\\temp ^ prompt $p$g\n",
     b"   PROMPT $P$G  \nprompt\nprompt $p$g extra\nprompt  $p$g\n",
     b"   PROMPT $P$G  \nset temp = c:\\temp\nprompt\nprompt $p$g extra\nprompt  $p$g\n"),
    ("insert after every anchor line",
     b"^new^a\n",
     b"a\nb\nA\n  a \nab\n",
     b"a\nnew\nb\nA\nnew\n  a \nnew\nab\n"),
    ("anchor last line without line feed gets one first",
     b"^ NEW ^ prompt\n",
     b"x\nprompt",
     b"x\nprompt\nNEW\n"),
    ("no anchor line leaves every line as read",
     b"^ NEW ^ prompt\n",
     b"  one  \n\ntwo",
     b"  one  \n\ntwo"),
    ("empty target stays empty",
     b"^ NEW ^ prompt\n",
     b"",
     b""),
    ("blank target lines never match",
     b"^ NEW ^ a\n",
     b"\n   \na\n",
     b"\n   \na\nNEW\n"),
    ("empty anchor text matches no line",
     b"^ NEW ^\n^ NEW ^    \n",
     b"a\n\n   \n",
     b"a\n\n   \n"),
    ("empty insert text inserts an empty line",
     b"^    ^ a\n",
     b"a\nb\na",
     b"a\n\nb\na\n\n"),
    ("runs of carets are one separator",
     b"^^ n ^^ a ^ b\n",
     b"a\nb\n",
     b"a\nn\nb\n"),
    ("text behind a third caret is ignored",
     b"^ n ^ a ^ b\n",
     b"b\na\n",
     b"b\na\nn\n"),
    ("tabs are not blanks",
     b"^ n ^ a\n^\tt\t^ \tb\t \n",
     b"\ta\na\t\na\n\tb\t\nb\n",
     b"\ta\na\t\na\nn\n\tb\t\n\tt\t\nb\n"),
    ("bytes above 127 compare exactly",
     b"^ ok ^ \xe9t\xe9\n",
     b"\xc9T\xc9\n\xe9T\xe9\n",
     b"\xc9T\xc9\n\xe9T\xe9\nok\n"),
    ("inserted lines are not read back",
     b"^ a ^ a\n",
     b"a\n",
     b"a\na\n"),
    ("second edit line sees the first one's result",
     b"^ b ^ a\n^ c ^ b\n",
     b"a\n",
     b"a\nb\nc\n"),
    ("replace and insert in one block",
     b"old ^ anchor\n^ new ^ anchor\n",
     b"OLD\n",
     b"anchor\nnew\n"),
    ("29 edit lines run in order",
     b"".join(b"^ v%02d ^ v%02d\n" % (i + 1, i) for i in range(1, 30)),
     b"v01\n",
     b"".join(b"v%02d\n" % i for i in range(1, 31))),
    # Lines of any length are one line each.
    ("long target line is never cut",
     b"^ NEW ^ prompt\n",
     b"p" * 179 + b"prompt\n" + b"z" * 300 + b"\nprompt\n",
     b"p" * 179 + b"prompt\n" + b"z" * 300 + b"\nprompt\nNEW\n"),
    ("long insert and anchor texts",
     b"^ " + b"i" * 250 + b" ^ " + b"k" * 250 + b"\n",
     b"K" * 250 + b"\n" + b"k" * 249 + b"\n",
     b"K" * 250 + b"\n" + b"i" * 250 + b"\n" + b"k" * 249 + b"\n"),
    ("line of 179 characters is an anchor line",
     b"^ n ^ " + b"a" * 179 + b"\n",
     b"a" * 179 + b"\nb\n",
     b"a" * 179 + b"\nn\nb\n"),
]

# An insert edit line with fewer than two parts changes no line; the target
# is still rewritten.
ONE_PART = [b"^abc\n", b"^^abc\n", b"^^\n", b"^\n", b"^abc^\n", b"^  abc  \n"]
FEW_PARTS = [
    ("fewer than two parts %r" % line.rstrip(b"\n").decode(),
     line,
     b"abc\n\n  \nx",
     b"abc\n\n  \nx")
    for line in ONE_PART
]

AUTOEXEC = crlf(b"@ECHO OFF\n"
                b"ECHO ON\n"
                b"PROMPT $P$G\n"
                b"PATH C:\\DOS;C:\\WINDOWS\n"
                b"SET BLASTER=A220 I5 D1 T4\n"
                b"LH C:\\MOUSE\\MOUSE.COM\n"
                b"mouse.com\n"
                b"C:\\DOS\\SMARTDRV.EXE\n"
                b"Mouse.Com\n"
                b"WIN\n")

# The help page's example format file, saved with CR LF line ends: echo on
# becomes echo off, the mouse.com lines go, set temp follows the prompt.
HELP_EXAMPLE = Case(
    name="help page example on an autoexec.bat",
    fmt=crlf(b"#This is a comment line.\n"
             b"~c:\\autoexec.bat~\n"
             b"echo on ^ echo off\n"
             b"mouse.com ^\n"
             b"^ set temp = c:\\temp ^ prompt $p$g\n"
             b"#end\n"),
    drives={"C": {"autoexec.bat": AUTOEXEC}},
    stdout=BANNER + backup_msg(b"c:\\autoexec.bat", 0),
    after={"C": {"autoexec.bat": crlf(b"@ECHO OFF\n"
                                      b"echo off\n"
                                      b"PROMPT $P$G\n"
                                      b"set temp = c:\\temp\n"
                                      b"PATH C:\\DOS;C:\\WINDOWS\n"
                                      b"SET BLASTER=A220 I5 D1 T4\n"
                                      b"LH C:\\MOUSE\\MOUSE.COM\n"
                                      b"C:\\DOS\\SMARTDRV.EXE\n"
                                      b"WIN\n"),
                 "dos/backup": DIR,
                 "dos/backup/backup0": AUTOEXEC}})

CASES = [edit(*row) for row in INSERT + FEW_PARTS] + [HELP_EXAMPLE]
