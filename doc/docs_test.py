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
- Every claim of the table in claims.py (what a sentence of a document
  says the program does: command lines, edit lines, paths, the preview's
  and the undo's messages) holds when it is run.
- Every message the documents quote anywhere (in backquotes in README.md
  and docs/format.md, in double quotes in the page, and the messages of
  their examples) is printed by one of those runs, but for the few that
  claims.py names with the host or test that shows them.
"""

import fcntl
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from support import drive_env, runnable_by  # noqa: E402
from tally import Tally  # noqa: E402
import claims  # noqa: E402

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
        if dos_mode is not None:
            # A checkout in a folder of mode 0700 is out of that user's
            # reach: a copy of the program in the temporary folder is not.
            morv = runnable_by(65534, 65534, morv) or morv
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


def check_backslashes(scd):
    """scdoc takes a backslash as an escape of the next character: one
    before a letter or a digit is dropped from the page (c:\\dos written
    with one backslash shows as c:dos)."""
    problems, i = [], 0
    while i < len(scd):
        if scd[i] == "\\":
            if i + 1 < len(scd) and scd[i + 1].isalnum():
                line = scd.count("\n", 0, i) + 1
                problems.append("line %d: a lone backslash before %r" % (line, scd[i + 1]))
            i += 2
        else:
            i += 1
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
    file on a copy of examples/drive_c as drive C, at /srv/dos/c: the
    problems, and what the preview printed."""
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
                "    README %r" % shown, "    run    %r" % got], got
    return [], got


SHOWN_DRIVE, SHOWN_START = "/srv/dos/c", "/srv/dos"
OTHER_USER = 65534  # nobody: a user who may write a drive root runs morv on


def limited(fsize):
    """What the child does before morv starts: a file size limit, which
    makes a write fail ("File too large") instead of ending the run."""
    def start():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
    return start


def regular_files(top):
    """{path relative to top: bytes} of every regular file below top."""
    found = {}
    for dirpath, _, filenames in os.walk(top):
        for name in filenames:
            full = os.path.join(dirpath, name)
            if os.path.isfile(full) and not os.path.islink(full):
                with open(full, "rb") as f:
                    found[os.path.relpath(full, top)] = f.read()
    return found


def floppy_of(tree, image):
    """A floppy image of the files and directories below tree (their names
    8.3 names already); its path."""
    subprocess.run(["mkfs.fat", "-C", image, "1440"], check=True, stdout=subprocess.DEVNULL)
    for dirpath, dirnames, filenames in os.walk(tree):
        inside = "::" + os.path.relpath(dirpath, tree).replace(os.sep, "/").lstrip(".")
        for name in dirnames:
            subprocess.run(["mmd", "-i", image, inside.rstrip("/") + "/" + name], check=True)
        for name in filenames:
            subprocess.run(["mcopy", "-i", image, os.path.join(dirpath, name),
                            inside.rstrip("/") + "/" + name], check=True)
    return image


def run_claim(morv, claim):
    """Runs the steps of a claim on a fresh drive; returns the last run's
    (status, output, error output), its paths shown as /srv/dos/..., and
    the drive's files afterwards."""
    top = tempfile.mkdtemp(prefix="morv-claim-")
    try:
        drive = os.path.join(top, "c")
        if claim["drive"] == claims.EXAMPLE_DRIVE:
            shutil.copytree(os.path.join(HERE, "..", claims.EXAMPLE_DRIVE), drive)
        else:
            os.makedirs(drive)
            for rel, data in claim["drive"].items():
                os.makedirs(os.path.dirname(os.path.join(drive, rel)), exist_ok=True)
                with open(os.path.join(drive, rel), "wb") as f:
                    f.write(data)
        if claim.get("dos", True):
            os.makedirs(os.path.join(drive, "dos"), exist_ok=True)
        for rel in claim.get("read_only", []):
            os.chmod(os.path.join(drive, rel), 0o444)
        root = floppy_of(drive, os.path.join(top, "hdd.img")) if claim.get("image") else drive
        env = drive_env({"C": root}, **claim.get("env", {}))
        last, held = None, []
        for step in claim["steps"]:
            if step[0] == "morv":
                _, args, output, start = step
                stdout = open(output, "wb") if output else subprocess.PIPE
                cwd = top if start is None else os.path.join(drive, start)
                try:
                    proc = subprocess.run([morv] + [a.replace("{top}", top) for a in args],
                                          cwd=cwd, env=env,
                                          stdin=subprocess.DEVNULL, stdout=stdout,
                                          stderr=subprocess.PIPE, timeout=30,
                                          preexec_fn=limited(claim.get("fsize")))
                finally:
                    if stdout is not subprocess.PIPE:
                        stdout.close()
                shown = lambda data: (data or b"").decode("latin-1").replace(
                    drive, SHOWN_DRIVE).replace(top, SHOWN_START)
                last = (proc.returncode, shown(proc.stdout), shown(proc.stderr))
            else:
                kind, path, data = step
                where = os.path.join(top if kind == "fmt" else drive, path)
                os.makedirs(os.path.dirname(where), exist_ok=True)
                if kind == "copy":
                    shutil.copyfile(os.path.join(drive, path), os.path.join(drive, data))
                elif kind == "fifo":
                    os.mkfifo(where)
                elif kind == "lock":
                    if data is None:
                        os.makedirs(where, exist_ok=True)
                    elif not os.path.exists(where):
                        with open(where, "wb") as f:
                            f.write(data)
                    held.append(os.open(where, os.O_RDONLY))
                    fcntl.flock(held[-1], fcntl.LOCK_EX)
                elif kind == "link":
                    os.symlink(data, where)
                    os.lchown(where, OTHER_USER, OTHER_USER)
                else:
                    with open(where, "wb") as f:
                        f.write(data)
        return last, regular_files(drive)
    finally:
        for fd in held:
            os.close(fd)
        shutil.rmtree(top, ignore_errors=True)


def check_claim(claim, last, files):
    status, out, err = last
    expect = claim["expect"]
    problems = []
    if "status" in expect and status != expect["status"]:
        problems.append("exit status %d, not %d" % (status, expect["status"]))
    for text in expect.get("out", []):
        if text not in out:
            problems.append("no %r in the output" % text)
    for text in expect.get("err", []):
        if text not in err:
            problems.append("no %r on the error stream" % text)
    for text in expect.get("absent", []):
        if text in out or text in err:
            problems.append("%r shown" % text)
    if "out_is" in expect and out != expect["out_is"]:
        problems.append("the output is not %r" % expect["out_is"])
    for rel, data in expect.get("files", {}).items():
        if files.get(rel) != data:
            problems.append("%s is %r, not %r" % (rel, files.get(rel), data))
    if problems:
        problems += ["    output       %r" % out, "    error stream %r" % err]
    return problems


MESSAGE_MARKS = ("morv: ", "Error", "Unable to", "not detected", "More than", "Problem file:",
                 "has been", "Waiting for", "already as it was", "would change", "No newline",
                 "Permission denied", "No such file", "not a regular file", "Cannot allocate",
                 "No space left", "Input/output", "Invalid ", "Press any key", "process cannot")


def quoted_messages(scd, format_md, readme):
    """[(where, message)]: every text in backquotes of README.md and
    docs/format.md, and in double quotes or a literal block of the page,
    that is one of the program's messages (it holds one of MESSAGE_MARKS),
    and every line of such a literal block of README.md, a JSON report's
    aside; "..." and "%s" stand for any text, a number or N for any
    number."""
    found = []
    fence = re.compile(r"^```[a-z]*\n(.*?)^```$", re.M | re.S)
    for where, text in (("README.md", readme), ("docs/format.md", format_md)):
        for block in fence.findall(text):
            if not block.startswith("{"):  # a JSON report, cut short
                found += [(where, line) for line in block.split("\n")]
        found += [(where, span) for span in re.findall(r"`([^`]+)`", fence.sub("", text))]
    for block in literal_blocks(scd):
        found += [("morv(1)", line) for line in block.split("\n")]
    for span in re.findall(r'"([^"]+)"', re.sub(r"^```\n.*?^```$", "", scd, flags=re.M | re.S)):
        found.append(("morv(1)", re.sub(r"\\(.)", r"\1", span)))
    messages = []
    for where, text in found:
        text = squeeze(text)
        if any(mark in text for mark in MESSAGE_MARKS) and (where, text) not in messages:
            messages.append((where, text))
    return messages


def check_quoted(message, outputs):
    # "..." and "%s" stand for any text, a number or N for any number.
    pieces = re.split(r"(\.\.\.|%s|(?<![\w\\])(?:\d+|N)(?![\w\\]))", message)
    pattern = "".join(re.escape(piece) if i % 2 == 0 else
                      r"\d+" if piece not in ("...", "%s") else r"\s*\S.*?\s*"
                      for i, piece in enumerate(pieces))
    pattern = re.compile(pattern)
    for output in outputs:
        if pattern.search(output) or message in output:
            return []
    for elsewhere, host, test in claims.QUOTED_ELSEWHERE:
        if message == elsewhere:
            return []
    return ["%r: no run of claims.py prints it" % message]


def check_record_example(morv, format_md):
    """The run record shown in docs/format.md is the one its job leaves on
    a t.txt of the lines a and b."""
    blocks = re.findall(r"^```\n(.*?)^```$", format_md, re.M | re.S)
    shown = next(i for i, b in enumerate(blocks) if b.startswith("morv run record"))
    job = blocks[shown - 1]
    proc, files = run(morv, job.encode("latin-1"),
                      {"t.txt": b"a\r\nb\r\n", "dos/backup/backup.lst": b""})
    record = files["dos/backup/backup.lst"].decode("latin-1").replace("\r\n", "\n")
    if proc.returncode != 0 or record != blocks[shown]:
        return ["the record of docs/format.md's job is not the one shown:",
                "    docs/format.md %r" % blocks[shown], "    run            %r" % record]
    return []


def covers(shown, actual):
    """Whether what a document shows of a JSON value is the value: every
    key shown with its value, every item of a list shown (a list cut short
    by "..." shows its first items)."""
    if isinstance(shown, dict):
        return isinstance(actual, dict) and all(
            key in actual and covers(value, actual[key]) for key, value in shown.items())
    if isinstance(shown, list):
        return isinstance(actual, list) and len(shown) <= len(actual) and all(
            covers(a, b) for a, b in zip(shown, actual))
    return shown == actual


def check_report_example(morv, format_md):
    """The report shown in docs/format.md is the one its job writes, on a
    drive C of T.TXT (MOUSE.COM, FILES=40) and a read-only LOCKED.TXT."""
    blocks = re.findall(r"^```\n(.*?)^```$", format_md, re.M | re.S)
    shown = next(i for i, b in enumerate(blocks) if b.startswith("{\n"))
    text = re.sub(r"^\s*\.\.\.\n", "", blocks[shown], flags=re.M)
    text = re.sub(r",(\s*[\]}])", r"\1", text)
    top = tempfile.mkdtemp(prefix="morv-report-")
    try:
        drive = os.path.join(top, "c")
        os.makedirs(os.path.join(drive, "dos"))
        for name, data in (("T.TXT", b"MOUSE.COM\r\nFILES=40\r\n"), ("LOCKED.TXT", b"x\r\n")):
            with open(os.path.join(drive, name), "wb") as f:
                f.write(data)
        os.chmod(os.path.join(drive, "LOCKED.TXT"), 0o444)
        with open(os.path.join(top, "job.fmt"), "wb") as f:
            f.write(blocks[shown - 1].encode("latin-1"))
        proc = subprocess.run([morv, "--report=run.json", "job.fmt"], cwd=top,
                              env=drive_env({"C": drive}), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        with open(os.path.join(top, "run.json"), encoding="utf-8") as f:
            report = json.loads(f.read().replace(drive, SHOWN_DRIVE))
    except (OSError, ValueError) as e:
        return ["no report: %s" % e]
    finally:
        shutil.rmtree(top, ignore_errors=True)
    if proc.returncode != 2 or not covers(json.loads(text), report):
        return ["the report of docs/format.md's job is not the one shown (status %d):"
                % proc.returncode, "    run %s" % json.dumps(report, indent=2)]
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
    tally.record("page keeps its backslashes", check_backslashes(scd))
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
    problems, readme_preview = check_readme_preview(morv, readme)
    tally.record("README preview", problems)
    tally.record("docs/format.md run record", check_record_example(morv, format_md))
    tally.record("docs/format.md run report", check_report_example(morv, format_md))
    for number, block in enumerate(re.findall(r"^```\n(.*?)^```$", format_md, re.M | re.S)):
        if block.rstrip("\n").endswith("#end"):
            tally.record("docs/format.md format file of block %d" % number,
                         check_format_file(morv, block))
    met = meet_all(morv)
    for claim in claims.CLAIMS:
        what = "%s: %s" % (claim["where"], claim["claim"])
        if claim.get("image") and not all(shutil.which(t) for t in ("mkfs.fat", "mmd", "mcopy")):
            tally.skip(what, "no mkfs.fat or mtools")
            continue
        if any(step[0] == "link" for step in claim["steps"]) and os.geteuid() != 0:
            tally.skip(what, "only root can make a link that belongs to another user")
            continue
        last, files = run_claim(morv, claim)
        tally.record(what, check_claim(claim, last, files))
        met.append((claim["claim"], last[1] + last[2], last[0]))
    for where, message, status in documented_messages(scd, format_md, readme):
        tally.record("%s message %r" % (where, message), check_message(message, status, met))
    outputs = [squeeze(output) for _, output, _ in met] + [squeeze(readme_preview)]
    for where, message in quoted_messages(scd, format_md, readme):
        tally.record("%s quotes %r" % (where, message), check_quoted(message, outputs))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
