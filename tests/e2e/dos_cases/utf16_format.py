"""A format file saved as UTF-16 on DOS: names there have no Unicode form,
so every one is refused before anything is read or written."""

from e2e import BANNER, Case

JOB = "~c:\\t.txt~\r\nmouse.com ^\r\n#end\r\n"

CASES = [
    Case(name="UTF-16 format file, " + name, fmt=data,
         drives={"C": {"t.txt": b"echo on\nmouse.com\n"}},
         stdout=BANNER,
         stderr=b"Unable to open text file.: Invalid or incomplete multibyte or wide character\n",
         status=1, untouched=True)
    for name, data in [
        ("little-endian", b"\xff\xfe" + JOB.encode("utf-16-le")),
        ("big-endian", b"\xfe\xff" + JOB.encode("utf-16-be")),
    ]
]
