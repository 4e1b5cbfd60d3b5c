#!/usr/bin/env python3
"""Builds the DOS build's package target and checks the zip it writes.

usage: dos_zip_test.py DOS_BUILD_DIR VERSION

- MORV.ZIP holds exactly APPINFO/MORV.LSM, BIN/MORV.EXE (the build's, byte
  for byte) and DOC/MORV/ with README.TXT, LICENSE.TXT and DTL.TXT (the
  notice of the dtl library, whose code the diff follows), every name an 8.3
  name in capitals;
- the .LSM has its metadata fields, the version among them, between
  Begin3 and End, as FreeDOS packages write them: a one-line Description
  shorter than the Summary, no line longer than 79 characters, a long
  value going on in lines that begin with a blank;
- every text has CR LF line ends and only code page 437, and reads as its
  source does: a character the code page lacks stands as its code point
  (<U+017C>), never as a question mark;
- no text names a stand-in address (example.org and the like);
- built once more, it is the same bytes.
"""

import io
import os
import re
import subprocess
import sys
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests"))
from tally import Tally  # noqa: E402

FILES = {"APPINFO/MORV.LSM", "BIN/MORV.EXE", "DOC/MORV/README.TXT", "DOC/MORV/LICENSE.TXT",
         "DOC/MORV/DTL.TXT"}
TEXTS = {"APPINFO/MORV.LSM": None, "DOC/MORV/README.TXT": "README.md",
         "DOC/MORV/LICENSE.TXT": "LICENSE", "DOC/MORV/DTL.TXT": "packaging/dtl-notice.txt"}
NAME_8_3 = re.compile(r"^[A-Z0-9_$~!#%&{}@^'()-]{1,8}(\.[A-Z0-9_$~!#%&{}@^'()-]{1,3})?$")
LSM_FIELDS = ("Title", "Version", "Entered-date", "Description", "Summary", "Keywords",
              "Author", "Maintained-by", "Platforms", "Copying-policy")
STAND_INS = re.compile(rb"@example\.(org|com|net)\b|\bexample\.(org|com|net)/")


def build(dos_build):
    proc = subprocess.run(["cmake", "--build", dos_build, "--target", "package"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=600)
    zip_path = os.path.join(dos_build, "MORV.ZIP")
    if proc.returncode != 0 or not os.path.exists(zip_path):
        return None, ["the package target: status %d\n%s" % (
            proc.returncode, proc.stdout.decode(errors="replace"))]
    with open(zip_path, "rb") as f:
        return f.read(), []


def check_layout(archive, dos_build):
    problems = []
    files = {i.filename: i for i in archive.infolist() if not i.is_dir()}
    if set(files) != FILES:
        return ["the zip holds %s" % sorted(files)]
    for name in sorted({part for n in archive.namelist() for part in n.strip("/").split("/")}):
        if not NAME_8_3.match(name):
            problems.append("%r is not an 8.3 name in capitals" % name)
    with open(os.path.join(dos_build, "MORV.EXE"), "rb") as f:
        if archive.read("BIN/MORV.EXE") != f.read():
            problems.append("BIN/MORV.EXE is not the build's MORV.EXE")
    return problems


def check_texts(archive):
    problems = []
    for name, source in TEXTS.items():
        data = archive.read(name)
        if re.search(rb"(?<!\r)\n", data) or re.search(rb"\r(?!\n)", data) \
                or not data.endswith(b"\r\n"):
            problems.append("%s does not have CR LF line ends throughout" % name)
        if STAND_INS.search(data):
            problems.append("%s names %r" % (name, STAND_INS.search(data).group(0)))
        if source:
            with open(os.path.join(SOURCE, source), encoding="utf-8") as f:
                expected = f.read().replace("\n", "\r\n")
            read = re.sub(r"<U\+([0-9A-F]{4,6})>", lambda m: chr(int(m.group(1), 16)),
                          data.decode("cp437"))
            if read != expected:
                problems.append("%s does not read as %s" % (name, source))
    return problems


def check_lsm(archive, version):
    lines = archive.read("APPINFO/MORV.LSM").decode("cp437").split("\r\n")
    if lines[0] != "Begin3" or lines[-2:] != ["End", ""]:
        return ["the .LSM is not Begin3 ... End: %r" % lines]
    fields, problems, name = {}, [], None
    for line in lines[1:-2]:
        field = re.match(r"^([A-Za-z-]+):\s+(\S.*)$", line)
        if len(line) > 79:
            problems.append("the .LSM's line %r is longer than 79 characters" % line)
        if field:
            name = field.group(1)
            fields[name] = field.group(2)
        elif name and re.match(r"^\s+\S", line):
            fields[name] += " " + line.strip()
        else:
            problems.append("the .LSM has a line %r" % line)
    problems += ["the .LSM has no %s" % f for f in LSM_FIELDS if f not in fields]
    description, summary = fields.get("Description", ""), fields.get("Summary", "")
    if len("Description:    " + description) > 79 or len(description) >= len(summary):
        problems.append("the Description is not the one-line short one: %r" % description)
    if fields.get("Version") != version:
        problems.append("the .LSM's Version is %r" % fields.get("Version"))
    if not re.match(r"^\d{4}-\d\d-\d\d$", fields.get("Entered-date", "")):
        problems.append("the .LSM's Entered-date is %r" % fields.get("Entered-date"))
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    dos_build, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    tally = Tally(show_ok=True)
    first, problems = build(dos_build)
    if first is None:
        tally.record("the package target writes MORV.ZIP", problems)
        return tally.close()
    with zipfile.ZipFile(io.BytesIO(first)) as archive:
        tally.record("the zip's layout and names", check_layout(archive, dos_build))
        tally.record("the texts: CR LF, code page 437", check_texts(archive))
        tally.record("the .LSM's fields", check_lsm(archive, version))
    os.remove(os.path.join(dos_build, "MORV.ZIP"))
    again, problems = build(dos_build)
    if again is not None and again != first:
        problems = ["a second build wrote other bytes"]
    tally.record("built again, the same bytes", problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
