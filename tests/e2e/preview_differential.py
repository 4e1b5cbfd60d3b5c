#!/usr/bin/env python3
"""Runs every case of the end-to-end tables twice, for real and as a
preview (--dry-run before the case's format file), each on a fresh copy of
its drives, and checks that the preview tells what the real run does. A
case that is itself a preview ("--dry-run" or "-n", then the format file)
stands for the run without that option.

usage: preview_differential.py --morv PATH TABLE.py [TABLE.py ...] [-k SUBSTRING]

What is compared, case by case:
- the exit status: the same;
- the error stream: the same bytes (every error report);
- the output stream: the real run's output without its backup reports
  ("\\n %s has been backed up to %s\\n") is the start of the preview's; what
  follows it (after a line feed when that output ends without one, as
  "Problem file: %s" does) is one section per changed target (a "---"/"+++" header pair
  and hunks, or the line "morv: only the line ends of %s change (to CR
  LF)") and then the summary line, which counts those sections;
- the targets: the sections name exactly the files the real run changed
  outside the backup directory and "temp.ffp", each once, by the host
  path of the file itself (never a link that names it); each section's hunks,
  applied to the file as it was, give the lines of the real run's result,
  and a line-ends section stands for a file whose lines stayed the same;
- the preview's drives: nothing below the scratch directory changed, to
  the inode and the change time.

Cases that are no run of a format file (help, --version, any other count
of arguments; a format file named like an option, which a preview's
command line cannot take), cases that limit the size of the files written (the
preview writes none) or the address space (the preview holds whole files),
and cases whose output is not read are skipped, with their reason.
"""

import dataclasses
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import run_e2e  # noqa: E402
from tally import Tally  # noqa: E402

BACKUP_REPORT = re.compile(rb"\n [^\n]* has been backed up to [^\n]*\n")
SUMMARY = re.compile(rb"morv: (\d+) files? would change; (\d+) edit lines? changed nothing\n\Z")
LINE_ENDS = re.compile(rb"morv: only the line ends of (.*) change \((?:to CR LF|to LF|as in its copy)\)\Z")
HUNK = re.compile(rb"@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@\Z")


def diff_lines(data):
    """The lines as the preview compares them: without their line ends; a
    last line without a line feed kept whole and marked."""
    lines = data.split(b"\n")
    last = lines.pop()
    lines = [line[:-1] if line.endswith(b"\r") else line for line in lines]
    return lines + ([last + b"\n"] if last else [])


def is_option(arg):
    return arg == "/?" or arg.startswith("-")


def run_args(case):
    """The command line of the real run a case stands for: its own, or a
    preview's without the option that asks for one; None for any other."""
    if len(case.args) == 1 and not is_option(case.args[0]):
        return case.args
    if len(case.args) == 2 and case.args[0] in ("--dry-run", "-n") \
            and not is_option(case.args[1]):
        return case.args[1:]
    return None


def skip_reason(case):
    if run_args(case) is None:
        return "no run of a format file, or one named like an option"
    if case.fsize_limit is not None:
        return "a file size limit fails writes, and the preview writes none"
    if case.as_limit is not None:
        return "the preview holds whole files in memory, the run one line"
    if case.console is not None:
        return "the output streams are not read"
    if case.elsewhere:
        return "a directory on another file system: the diff names its file outside the drives"
    return None


def parse_sections(text, problems):
    """[(host path, hunks or None for a line-ends section)] of the diff
    text; each hunk is (old start, old count, [(mark, line)])."""
    lines = text.split(b"\n")
    sections = []
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        found = LINE_ENDS.match(line)
        if found:
            sections.append((found.group(1), None))
            continue
        if not (line.startswith(b"--- ") and b"\t" in line
                and i < len(lines) and lines[i] == b"+++" + line[3:]):
            problems.append("not a diff section: %r" % line)
            return sections
        i += 1
        host_path = line.split(b"\t", 1)[1]
        hunks = []
        while i < len(lines) and lines[i].startswith(b"@@ "):
            found = HUNK.match(lines[i])
            if not found:
                problems.append("not a hunk header: %r" % lines[i])
                return sections
            i += 1
            old_count = int(found.group(2) or b"1")
            new_count = int(found.group(4) or b"1")
            body = []
            while old_count or new_count:
                mark, rest = lines[i][:1], lines[i][1:]
                i += 1
                old_count -= mark in (b" ", b"-")
                new_count -= mark in (b" ", b"+")
                if i < len(lines) and lines[i] == b"\\ No newline at end of file":
                    rest += b"\n"
                    i += 1
                body.append((mark, rest))
            hunks.append((int(found.group(1)), int(found.group(2) or b"1"), body))
        sections.append((host_path, hunks))
    return sections


def patch(before, hunks, problems):
    out, taken = [], 0
    for old_start, old_count, body in hunks:
        first = old_start if old_count == 0 else old_start - 1
        out += before[taken:first]
        taken = first
        for mark, line in body:
            if mark != b"+":
                if taken >= len(before) or before[taken] != line:
                    problems.append("hunk line %r is not in the file" % line)
                taken += 1
            if mark != b"-":
                out.append(line)
    return out + before[taken:]


def changed_targets(before, after):
    """Relative paths of the files the real run changed, backups and
    "temp.ffp" aside."""
    found = set()
    for rel, entry in before.items():
        parts = rel.lower().split(os.sep)
        if parts[-1] == "temp.ffp" or parts[1:3] == ["dos", "backup"]:
            continue
        if isinstance(entry, run_e2e.File) and after.get(rel) != entry:
            found.add(rel)
    return found


def run_both(backend, morv, case):
    """(real before, real after, real output, preview output, problems):
    the outputs as (stdout, stderr, status); the host paths in the
    preview's headers resolved while its drives exist."""
    real = dataclasses.replace(case, combined=None, args=run_args(case))
    dry = dataclasses.replace(real, args=["--dry-run"] + real.args)
    top, env = run_e2e.prepare(real)
    try:
        before = run_e2e.snapshot(top)
        out, err, status, _ = backend.run(morv, real, top, env, os.path.join(top, case.cwd))
        after = run_e2e.snapshot(top)
        err = err.replace(top.encode(), b"{top}")  # each run has a scratch directory
    finally:
        run_e2e.remove(top)
    top, env = run_e2e.prepare(dry)
    try:
        stamps = run_e2e.stamps(top)
        dry_out, dry_err, dry_status, _ = backend.run(
            morv, dry, top, env, os.path.join(top, case.cwd))
        problems = run_e2e.stamp_problems(stamps, run_e2e.stamps(top))
        dry_err = dry_err.replace(top.encode(), b"{top}")
        # Each header's host path, as a path below the scratch directory:
        # the name the run replaces, never a link to it.
        real_top = os.path.realpath(top).encode()
        dry_out = re.sub(rb"(?m)^((?:---|\+\+\+) [^\t\n]*\t)([^\n]*)$",
                         lambda m: m.group(1) + os.path.relpath(m.group(2), real_top),
                         dry_out)
    finally:
        run_e2e.remove(top)
    return before, after, (out, err, status), (dry_out, dry_err, dry_status), problems


def compare(backend, morv, case):
    before, after, (out, err, status), (dry_out, dry_err, dry_status), problems = \
        run_both(backend, morv, case)
    if dry_status != status:
        problems.append("exit status: real %d, preview %d" % (status, dry_status))
    if dry_err != err:
        problems += run_e2e.show_diff("error stream (real, preview)", err, dry_err)
    messages = BACKUP_REPORT.sub(b"", out)
    if not dry_out.startswith(messages):
        problems += run_e2e.show_diff("output before the diffs (real, preview)",
                                      messages, dry_out[:len(messages)])
        return problems
    rest = dry_out[len(messages):]
    if messages and not messages.endswith(b"\n") and rest:
        if not rest.startswith(b"\n"):
            problems.append("the preview's text does not begin a line")
        rest = rest[1:]
    summary = SUMMARY.search(rest)
    if not summary:
        # Only a run that never began (a format error) has no summary.
        return problems + (["no summary line after %r" % rest] if rest else [])
    diff_text = rest[:summary.start()]
    sections = parse_sections(diff_text[:-1], problems) if diff_text else []
    if int(summary.group(1)) != len(sections):
        problems.append("summary counts %s files, %d shown"
                        % (summary.group(1).decode(), len(sections)))

    wanted = changed_targets(before, after)
    shown = set()
    for rel, hunks in sections:
        if hunks is None:
            continue  # matched below by its lines
        rel = rel.decode()
        if rel in shown:
            problems.append("two diffs of %s: one file is one diff" % rel)
        shown.add(rel)
        if rel not in wanted:
            problems.append("diff of %s, which the real run left as it was" % rel)
            continue
        result = patch(diff_lines(before[rel].data), hunks, problems)
        if result != diff_lines(after[rel].data):
            problems.append("the diff of %s does not give the real run's result" % rel)
    line_ends_only = [rel for rel in wanted - shown
                      if diff_lines(before[rel].data) == diff_lines(after[rel].data)]
    if len(wanted - shown) != len(line_ends_only) or \
            len(line_ends_only) != sum(1 for _, h in sections if h is None):
        problems.append("changed by the real run: %s; diffs shown: %s; "
                        "only line ends: %d" % (sorted(wanted), sorted(shown),
                                                len(line_ends_only)))
    return problems


def main():
    opts, morv, backend = run_e2e.parse_command_line()
    tally = Tally(show_skipped=True)
    for table in opts.tables:
        for case in run_e2e.load_table(table):
            name = "%s: %s" % (os.path.basename(table), case.name)
            if opts.k not in name:
                continue
            reason = skip_reason(case) or backend.skip_reason(case)
            if reason:
                tally.skip(name, reason)
                continue
            tally.record(name, compare(backend, morv, case))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
