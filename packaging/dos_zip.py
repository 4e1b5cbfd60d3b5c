#!/usr/bin/env python3
"""Writes MORV.EXE's download for DOS: a zip in the layout DOS package
managers install from.

usage: dos_zip.py OUT.ZIP MORV.EXE README.md LICENSE DTL_NOTICE VERSION SOURCE_DATE_EPOCH
                  --maintainer=NAME --address=ADDRESS --site=URL

    APPINFO/MORV.LSM    the package's metadata
    BIN/MORV.EXE
    DOC/MORV/README.TXT README.md
    DOC/MORV/LICENSE.TXT
    DOC/MORV/DTL.TXT    the notice of the dtl library, whose code the diff follows

Every name is an 8.3 name in capitals; the texts are in code page 437 with
CR LF line ends (a character the code page lacks is written as its code
point, <U+017C>); every entry carries SOURCE_DATE_EPOCH as its time, so
one commit makes the same bytes every time.

The .LSM follows the FreeDOS packages' conventions: Description is the
one-line description a package list shows, Summary the longer one, each
line at most 79 characters, a longer value going on in lines that begin
with blanks. The maintainer's address and the Primary-site come from
cmake/release.cmake; while the project has none, the maintainer is named
without an address and there is no Primary-site.
"""

import codecs
import sys
import time
import zipfile

DESCRIPTION = "Apply one batch of line edits to DOS text files"
SUMMARY = ("MORV deletes, replaces and inserts lines in up to 10 text files, such"
           " as AUTOEXEC.BAT and CONFIG.SYS, from the edit lines of one format"
           " file, each file backed up first.")
LINE = 79  # the longest line of the .LSM


def lsm_field(name, value):
    """One field, its value wrapped at blanks into lines of at most LINE
    characters, every line after the first indented as the first's value."""
    lines, line = [], "%-15s" % (name + ":")
    for word in value.split():
        if len(line) + 1 + len(word) > LINE and line.strip() != name + ":":
            lines.append(line)
            line = " " * 15
        line += " " + word
    return lines + [line]


def lsm(version, date, maintainer, address, site):
    fields = [
        ("Title", "MORV"),
        ("Version", version),
        ("Entered-date", date),
        ("Description", DESCRIPTION),
        ("Summary", SUMMARY),
        ("Keywords", "autoexec, config, edit, batch, backup"),
        ("Author", "the MORV developers"),
        ("Maintained-by", "%s <%s>" % (maintainer, address) if address else maintainer),
    ]
    if site:
        fields.append(("Primary-site", site))
    fields += [
        ("Platforms", "DOS (386 or later)"),
        ("Copying-policy", "MIT"),
    ]
    lines = ["Begin3"] + [l for name, value in fields for l in lsm_field(name, value)] + ["End"]
    return "\n".join(lines) + "\n"


def code_point(error):
    """A character code page 437 lacks, written so that a reader of the
    text still knows it: <U+017C> for z with a dot above."""
    bad = error.object[error.start:error.end]
    return "".join("<U+%04X>" % ord(c) for c in bad), error.end


codecs.register_error("morv_code_point", code_point)


def dos_text(text):
    """TEXT in code page 437 with CR LF line ends, each character the code
    page lacks as its code point."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp437", errors="morv_code_point")


def main():
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--"))
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 7 or set(options) != {"maintainer", "address", "site"}:
        print(__doc__)
        return 2
    out, exe, readme, licence, dtl_notice, version, epoch = args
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
        ("APPINFO/MORV.LSM", dos_text(lsm(version, time.strftime("%Y-%m-%d", stamp),
                                          options["maintainer"], options["address"],
                                          options["site"]))),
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
