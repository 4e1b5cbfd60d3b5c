#!/usr/bin/env python3
"""Checks the manual page against the program.

usage: man_page_test.py MORV MORV.1.SCD MORV.1

- The built page renders with man(1) without a warning and has every
  section a reader looks for.
- Every "edit line:" example runs with the real binary on its "before"
  lines and gives exactly its "after" lines.
- Every format file shown in the page loads and runs (on empty targets).
- The preview shown is the gallery's load_high preview.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from support import drive_env  # noqa: E402
from tally import Tally  # noqa: E402

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "THE FORMAT FILE", "EDIT LINES",
            "WHAT A REWRITE DOES TO A FILE", "DRIVES AND PATHS", "BACKUPS",
            "PREVIEW", "EXIT STATUS", "ENVIRONMENT", "FILES", "DIAGNOSTICS",
            "EXAMPLES", "SEE ALSO"]


def literal_blocks(scd):
    """The text of each ``` block, scdoc's backslash escapes undone."""
    blocks = re.findall(r"^```\n(.*?)^```$", scd, re.M | re.S)
    return [re.sub(r"\\(.)", r"\1", b) for b in blocks]


def before_after(block):
    """(edit line, before lines, after lines) of an example block: the
    edit line, an empty line, then two columns under 'before' and 'after'."""
    lines = block.rstrip("\n").split("\n")
    edit = lines[0][len("edit line:"):].strip()
    column = lines[2].index("after")
    before = [l[:column].rstrip() for l in lines[3:] if l[:column].strip()]
    after = [l[column:].rstrip() for l in lines[3:] if l[column:].strip()]
    return edit, before, after


def run(morv, fmt, files):
    """Runs morv on a scratch drive C holding files; returns the process and
    the drive's files afterwards."""
    top = tempfile.mkdtemp(prefix="morv-man-")
    try:
        drive = os.path.join(top, "C")
        os.makedirs(os.path.join(drive, "dos"))
        for rel, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(drive, rel)), exist_ok=True)
            with open(os.path.join(drive, rel), "wb") as f:
                f.write(data)
        with open(os.path.join(top, "job.fmt"), "wb") as f:
            f.write(fmt)
        env = drive_env({"C": drive})
        proc = subprocess.run([morv, "job.fmt"], cwd=top, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        after = {}
        for rel in files:
            with open(os.path.join(drive, rel), "rb") as f:
                after[rel] = f.read()
        return proc, after
    finally:
        shutil.rmtree(top, ignore_errors=True)


def check_rendering(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    proc = subprocess.run(["man", "--warnings", "-l", page], env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    problems = []
    if proc.returncode != 0 or proc.stderr:
        problems.append("man -l: status %d, %r" % (proc.returncode, proc.stderr))
    text = proc.stdout.decode("utf-8", "replace")
    for name in SECTIONS:
        if not re.search(r"^%s$" % re.escape(name), text, re.M):
            problems.append("no section %s" % name)
    return problems


def check_example(morv, block):
    edit, before, after = before_after(block)
    crlf = lambda lines: "".join(l + "\r\n" for l in lines).encode("latin-1")
    fmt = b"~c:\\t.txt~\n" + edit.encode("latin-1") + b"\n#end\n"
    proc, files = run(morv, fmt, {"t.txt": crlf(before)})
    problems = []
    if proc.returncode != 0 or proc.stderr:
        problems.append("status %d, stderr %r" % (proc.returncode, proc.stderr))
    if files["t.txt"] != crlf(after):
        problems.append("expected %r, actual %r" % (crlf(after), files["t.txt"]))
    return problems


def check_format_file(morv, block):
    """The targets are made empty, so only loading and running is judged."""
    targets = re.findall(r"^~c:\\(.*)~$", block, re.M)
    files = {t.replace("\\", "/"): b"" for t in targets}
    proc, _ = run(morv, block.encode("latin-1"), files)
    if proc.returncode != 0 or proc.stderr:
        return ["status %d, stdout %r, stderr %r" % (proc.returncode, proc.stdout, proc.stderr)]
    return []


def check_preview(block):
    gallery = os.path.join(HERE, "..", "examples", "gallery", "load_high", "preview")
    with open(gallery, "rb") as f:
        preview = f.read().decode("latin-1").replace("@DRIVE_C@", "/srv/dos/c")
    if not preview.endswith(block):
        return ["differs from examples/gallery/load_high/preview:",
                "    page    %r" % block, "    gallery %r" % preview]
    return []


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    morv, scd_path, page = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    with open(scd_path, encoding="utf-8") as f:
        scd = f.read()
    tally = Tally(show_ok=True)
    tally.record("page renders", check_rendering(page))
    for number, block in enumerate(literal_blocks(scd)):
        first = block.split("\n", 1)[0]
        if first.startswith("edit line:"):
            tally.record("example " + first[len("edit line:"):].strip(),
                         check_example(morv, block))
        elif block.rstrip("\n").endswith("#end"):
            tally.record("format file of block %d" % number, check_format_file(morv, block))
        elif first.startswith("--- "):
            tally.record("preview", check_preview(block))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
