"""The delete command: a target line is dropped when, without its line feed,
it is not empty and the edit line as written (caret, blanks and line feed
included) begins with it, letters a to z compared without regard to case.
Lines are compared whole, however long.

Every case edits C/t.txt from one file block; the target is rewritten with
CR LF line ends, and backup0 holds it byte for byte as it was.
"""

from e2e import edit


X200 = b"x" * 200
Y179 = b"y" * 179
Z179 = b"z" * 179

# (name, edit lines, target before, target after)
TABLE = [
    ("mouse.com with a blank before the caret",
     b"mouse.com ^\n",
     b"mouse.com\nMOUSE.COM\n\nMouse.Com\nmouse.com /x\nmouse\n mouse.com\nm\n"
     b"lh mouse.com\nmouse.com \nmouse.com  \nmouse.com ^\nmouse.com\t\nmouse.cox\nmouse.com",
     b"\nmouse.com /x\n mouse.com\nlh mouse.com\nmouse.com  \nmouse.com\t\nmouse.cox\n"),
    ("last line without line feed that does not match is kept as it is",
     b"mouse.com ^\n",
     b"mouse.com\nmouse.cox",
     b"mouse.cox"),
    ("mouse.com with no blank before the caret",
     b"mouse.com^\n",
     b"mouse.com\nmouse.com \nmouse.com^\nmouse\n",
     b"mouse.com \n"),
    ("edit line with a leading blank",
     b" mouse.com ^\n",
     b" mouse.com\nmouse.com\n \n\n  mouse.com\n",
     b"mouse.com\n\n  mouse.com\n"),
    ("every matching line goes in one command",
     b"mouse.com ^\n",
     b"a\nmouse.com\nb\nmouse.com\nMOUSE.COM\nc\n",
     b"a\nb\nc\n"),
    ("empty target stays empty",
     b"mouse.com ^\n", b"", b""),
    ("no matching line: only the line ends change",
     b"mouse.com ^\n",
     b"one\r\ntwo\nthree",
     b"one\ntwo\nthree"),
    ("CR LF target line matches",
     b"mouse.com ^\n",
     b"mouse.com\r\nkeep\r\n",
     b"keep\n"),
    ("tabs and bytes above 127 compare exactly",
     b"a\tcaf\xe9 ^\n",
     b"a\tCAF\xe9\na\tCAF\xc9\na caf\xe9\n",
     b"a\tCAF\xc9\na caf\xe9\n"),
    ("two delete edit lines in one block",
     b"mouse.com ^\nsmartdrv ^\n",
     b"smartdrv\nmouse.com\nkeep\n",
     b"keep\n"),
    ("a delete sees what the edit line before it wrote",
     b"a ^ b\nb ^\n",
     b"a\nb\nc\n",
     b"c\n"),
    # Long lines are one line each, in the edit line and in the target.
    ("edit line longer than 179 characters is one line",
     X200 + b" ^\n",
     X200 + b"\n" + b"x" * 190 + b"\n" + X200 + b"x\n" + X200 + b"  \n" + b"x" * 180 + b"y\n",
     X200 + b"x\n" + X200 + b"  \n" + b"x" * 180 + b"y\n"),
    ("long target line is not cut into pieces",
     b"mouse ^\n" + Y179 + b" ^\n",
     Y179 + b"mouse\n" + Y179 + b"\nend\n",
     Y179 + b"mouse\nend\n"),
    ("line of 179 characters goes whole",
     Z179 + b" ^\n",
     b"a\n" + Z179 + b"\nb\n",
     b"a\nb\n"),
]

CASES = [edit(*row) for row in TABLE]
