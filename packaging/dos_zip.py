#!/usr/bin/env python3
"""Writes MORV.EXE's download for DOS: a zip in the layout DOS package
managers install from.

usage: dos_zip.py OUT.ZIP MORV.EXE README.md LICENSE DTL_NOTICE VERSION SOURCE_DATE_EPOCH

    APPINFO/MORV.LSM    the package's metadata
    BIN/MORV.EXE
    DOC/MORV/README.TXT README.md
    DOC/MORV/LICENSE.TXT
    DOC/MORV/DTL.TXT    the notice of the dtl library, whose code the diff follows

Every name is an 8.3 name in capitals; the texts are in code page 437 (a
character it lacks as a question mark) with CR LF line ends; every entry carries SOURCE_DATE_EPOCH as its time, so one
commit makes the same bytes every time.
"""

import sys
import time
import zipfile

SUMMARY = "Apply one batch of line edits to DOS text files"
DESCRIPTION = ("Deletes, replaces and inserts lines in up to 10 text files such as"
               " AUTOEXEC.BAT and CONFIG.SYS in one run, each backed up first")


def lsm(version, date):
    fields = [
        ("Title", "MORV"),
        ("Version", version),
        ("Entered-date", date),
        ("Description", DESCRIPTION),
        ("Summary", SUMMARY),
        ("Keywords", "autoexec, config, edit, batch, backup"),
        ("Author", "the MORV developers"),
        ("Maintained-by", "MORV developers <morv@example.org>"),
        ("Platforms", "DOS (386 or later)"),
        ("Copying-policy", "MIT"),
    ]
    lines = ["Begin3"] + ["%-15s %s" % (k + ":", v) for k, v in fields] + ["End"]
    return "\n".join(lines) + "\n"


def dos_text(text):
    """TEXT in code page 437 with CR LF line ends; a character the code page
    lacks becomes a question mark."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp437", errors="replace")


def main():
    if len(sys.argv) != 8:
        print(__doc__)
        return 2
    out, exe, readme, licence, dtl_notice, version, epoch = sys.argv[1:]
    stamp = time.gmtime(max(int(epoch), 315532800))  # a zip's times begin in 1980
    with open(exe, "rb") as f:
        program = f.read()
    texts = {}
    for name, path in (("DOC/MORV/README.TXT", readme), ("DOC/MORV/LICENSE.TXT", licence),
                       ("DOC/MORV/DTL.TXT", dtl_notice)):
        with open(path, encoding="utf-8") as f:
            texts[name] = dos_text(f.read())
    entries = [
        ("APPINFO/", None),
        ("APPINFO/MORV.LSM", dos_text(lsm(version, time.strftime("%Y-%m-%d", stamp)))),
        ("BIN/", None),
        ("BIN/MORV.EXE", program),
        ("DOC/", None),
        ("DOC/MORV/", None),
        ("DOC/MORV/README.TXT", texts["DOC/MORV/README.TXT"]),
        ("DOC/MORV/LICENSE.TXT", texts["DOC/MORV/LICENSE.TXT"]),
        ("DOC/MORV/DTL.TXT", texts["DOC/MORV/DTL.TXT"]),
    ]
    with zipfile.ZipFile(out, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, stamp[:6])
            info.create_system = 0  # MS-DOS: the attributes below are DOS's
            if data is None:
                info.external_attr = 0x10  # directory
                z.writestr(info, b"")
            else:
                info.external_attr = 0x20  # archive
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
