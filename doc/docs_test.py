#!/usr/bin/env python3
"""Checks the manual page and the other documents against the program.

usage: docs_test.py MORV MORV.1.SCD MORV.1

- The built page renders with man(1) without a warning and has every
  section a reader looks for.
- Every "edit line:" example runs with the real binary on its "before"
  lines and gives exactly its "after" lines.
- Every format file shown in the page loads and runs (on empty targets).
- The preview shown is the gallery's load_high preview.
- The README's preview is what the README's format file gives on a copy of
  examples/drive_c.
- Every message that the page's diagnostics and the troubleshooting lists
  of docs/format.md and README.md quote is printed by a run that meets it,
  with the exit status they give.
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


def as_unprivileged():
    """Root runs the program as nobody, whom permission bits stop."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)


def run(morv, fmt, files, dos=True, read_only=(), args=("job.fmt",), dos_mode=None):
    """Runs morv on a scratch drive C holding files (those named in read_only
    with their write bits clear, c:\\dos only with dos; with dos_mode, its
    bits, and the program runs as a user they stop); returns the process
    and the drive's files afterwards."""
    top = tempfile.mkdtemp(prefix="morv-man-")
    try:
        drive = os.path.join(top, "C")
        os.makedirs(os.path.join(drive, "dos") if dos else drive)
        if dos_mode is not None:
            os.chmod(top, 0o755)
            os.chmod(os.path.join(drive, "dos"), dos_mode)
        for rel, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(drive, rel)), exist_ok=True)
            with open(os.path.join(drive, rel), "wb") as f:
                f.write(data)
            if rel in read_only:
                os.chmod(os.path.join(drive, rel), 0o444)
        with open(os.path.join(top, "job.fmt"), "wb") as f:
            f.write(fmt)
        env = drive_env({"C": drive})
        proc = subprocess.run([morv] + list(args), cwd=top, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                              preexec_fn=as_unprivileged if dos_mode is not None else None)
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


# Runs that meet the messages the documents explain: (what, format file,
# files of drive C, options of run()).
CONFIG = {"config.sys": b"FILES=20\r\n"}
MEETINGS = [
    ("no format file", b"", {}, {"args": ["nothere.fmt"]}),
    ("no end marker", b"~c:\\config.sys~\nx ^\n", CONFIG, {}),
    ("no header line", b"#end\n", {}, {}),
    ("eleven files", b"~c:\\config.sys~\n" * 11 + b"#end\n", CONFIG, {}),
    ("thirty edit lines", b"~c:\\config.sys~\n" + b"x ^\n" * 30 + b"#end\n", CONFIG, {}),
    ("unmapped drive", b"~d:\\config.sys~\n#end\n", {}, {}),
    ("no c:\\dos", b"~c:\\config.sys~\n#end\n", CONFIG, {"dos": False}),
    ("c:\\dos not writable", b"~c:\\config.sys~\n#end\n", CONFIG, {"dos_mode": 0o555}),
    ("read-only target", b"~c:\\config.sys~\nx ^\n#end\n", CONFIG,
     {"read_only": ["config.sys"]}),
]


def meet_all(morv):
    """[(what, everything printed, exit status)] of each run of MEETINGS."""
    met = []
    for what, fmt, files, options in MEETINGS:
        proc, _ = run(morv, fmt, files, **options)
        met.append((what, (proc.stdout + proc.stderr).decode("latin-1"), proc.returncode))
    return met


def squeeze(text):
    return re.sub(r"\s+", " ", text).strip()


def documented_messages(scd, format_md, readme):
    """[(where, message, exit status or None)]: each diagnostic of the page
    with the texts quoted in its explanation, each message in bold in the
    troubleshooting list of docs/format.md with the texts it is "followed
    by", and the messages that begin the rows of the README's
    troubleshooting table."""
    found = []
    section = scd[scd.index("# DIAGNOSTICS\n"):scd.index("# EXAMPLES\n")]
    for item in re.findall(r'^(".*?"\n(?:\t.*\n)+)', section, re.M):
        item = re.sub(r"\\(.)", r"\1", item)
        status = re.search(r"exit\s+status\s+(\d)", item)
        for text in re.findall(r'"(.*?)"', item, re.S):
            if text.strip() not in ("#end", "#end "):
                found.append(("morv(1)", squeeze(text) if text.strip() else text,
                              status and int(status.group(1))))
    troubles = format_md[format_md.index("## Troubleshooting"):]
    for paragraph in troubles.split("\n\n"):
        if not paragraph.startswith("**`"):
            continue
        status = re.search(r"\(exit (\d)\)", paragraph)
        texts = re.findall(r"\*\*`(.+?)`\*\*", paragraph, re.S)
        texts += re.findall(r"followed by\s+`(.+?)`", paragraph, re.S)
        for text in texts:
            found.append(("docs/format.md", squeeze(text), status and int(status.group(1))))
    troubles = readme[readme.index("## Troubleshooting"):]
    troubles = troubles[:troubles.index("\n## ")]
    for row in re.findall(r"^\| (`.*?) \|", troubles, re.M):
        for text in re.findall(r"`(.+?)`", row):
            found.append(("README.md", squeeze(text), None))
    return found


def check_message(message, status, met):
    """Some run prints the message (with "..." for any text), with the
    exit status given."""
    parts = [re.escape(part.strip()) for part in message.split("...")]
    pattern = re.compile(r"\s*\S.*?\s*".join(parts) if len(parts) > 1 else parts[0])
    for what, output, got_status in met:
        if pattern.search(squeeze(output)) or message in output:
            if status is not None and got_status != status:
                return ["%r: exit status %d in the run with %s, documented %d"
                        % (message, got_status, what, status)]
            return []
    return ["%r: no run prints it" % message]


def check_preview(block):
    gallery = os.path.join(HERE, "..", "examples", "gallery", "load_high", "preview")
    with open(gallery, "rb") as f:
        preview = f.read().decode("latin-1").replace("@DRIVE_C@", "/srv/dos/c")
    if not preview.endswith(block):
        return ["differs from examples/gallery/load_high/preview:",
                "    page    %r" % block, "    gallery %r" % preview]
    return []


def check_readme_preview(morv, readme):
    """The README's preview block is the preview of the README's own format
    file on a copy of examples/drive_c as drive C, at /srv/dos/c."""
    blocks = re.findall(r"^```\n(.*?)^```$", readme, re.M | re.S)
    job = next(b for b in blocks if b.rstrip("\n").endswith("#end"))
    shown = next(b for b in blocks if b.startswith("--- "))
    top = tempfile.mkdtemp(prefix="morv-readme-")
    try:
        drive = os.path.join(top, "c")
        shutil.copytree(os.path.join(HERE, "..", "examples", "drive_c"), drive)
        os.makedirs(os.path.join(drive, "dos"), exist_ok=True)
        with open(os.path.join(top, "job.fmt"), "w", encoding="latin-1") as f:
            f.write(job)
        proc = subprocess.run([morv, "--dry-run", "job.fmt"], cwd=top,
                              env=drive_env({"C": drive}), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    got = proc.stdout.decode("latin-1").replace(drive, "/srv/dos/c")
    if proc.returncode != 0 or proc.stderr or not got.endswith("\n\n" + shown):
        return ["the README's preview is not what its format file gives:",
                "    README %r" % shown, "    run    %r" % got]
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
    with open(os.path.join(HERE, "..", "docs", "format.md"), encoding="utf-8") as f:
        format_md = f.read()
    with open(os.path.join(HERE, "..", "README.md"), encoding="utf-8") as f:
        readme = f.read()
    tally.record("README preview", check_readme_preview(morv, readme))
    met = meet_all(morv)
    for where, message, status in documented_messages(scd, format_md, readme):
        tally.record("%s message %r" % (where, message), check_message(message, status, met))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
