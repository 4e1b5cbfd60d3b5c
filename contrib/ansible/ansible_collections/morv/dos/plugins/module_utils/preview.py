# -*- coding: utf-8 -*-
"""The output of `morv --dry-run`, taken apart, and each target's text after.

The preview prints, after the banner and the loader's messages, one unified
diff per target that would change (headers "--- DOS path<TAB>host path" and
"+++ ...", hunks with three lines of context, each line's text without its
CR or LF), or one line "morv: only the line ends of PATH change (to CR LF)",
and closes with a summary line. Anything else it prints is a message of the
run itself. Everything here works on bytes: targets are 8-bit text.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import re

_HUNK_HEADER = re.compile(br'^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@')
_LINE_ENDS_ONLY = re.compile(br'^morv: only the line ends of (.*) change \((?:to CR LF|to LF|as in its copy)\)$')
_SUMMARY = re.compile(br'^morv: .*would change')
NO_NEWLINE = b'\\ No newline at end of file'


class PreviewError(Exception):
    pass


class Hunk(object):
    def __init__(self, old_start, old_count, new_start, new_count):
        self.old_start = old_start
        self.old_count = old_count
        self.new_start = new_start
        self.new_count = new_count
        self.lines = []  # (b' ' / b'-' / b'+', text)
        self.old_ends_unterminated = False
        self.new_ends_unterminated = False


class TargetPreview(object):
    """One target the preview says would change."""

    def __init__(self, dos_path, host_path=None, line_ends_only=False):
        self.dos_path = dos_path
        self.host_path = host_path
        self.line_ends_only = line_ends_only
        self.hunks = []
        self.text = b''  # the target's part of the preview, as printed


class Preview(object):
    def __init__(self):
        self.targets = []
        self.summary = None
        self.messages = []  # lines of the run's own messages


def _hunk_header(line):
    found = _HUNK_HEADER.match(line)
    if not found:
        return None
    old_count = found.group(2)
    new_count = found.group(4)
    return Hunk(int(found.group(1)), 1 if old_count is None else int(old_count),
                int(found.group(3)), 1 if new_count is None else int(new_count))


def _read_hunk(hunk, lines, at):
    """Takes the hunk's lines from lines[at:]; returns the index after them."""
    old_left, new_left = hunk.old_count, hunk.new_count
    while old_left > 0 or new_left > 0 or (at < len(lines) and lines[at] == NO_NEWLINE):
        if at >= len(lines):
            raise PreviewError('the preview ends inside a hunk')
        line = lines[at]
        at += 1
        if line == NO_NEWLINE:
            if not hunk.lines:
                raise PreviewError('a hunk begins with %r' % line)
            kind = hunk.lines[-1][0]
            hunk.old_ends_unterminated |= kind in (b' ', b'-')
            hunk.new_ends_unterminated |= kind in (b' ', b'+')
            continue
        kind, text = line[:1], line[1:]
        if kind == b' ':
            old_left -= 1
            new_left -= 1
        elif kind == b'-':
            old_left -= 1
        elif kind == b'+':
            new_left -= 1
        else:
            raise PreviewError('a hunk holds the line %r' % line)
        if old_left < 0 or new_left < 0:
            raise PreviewError('a hunk is longer than its header says')
        hunk.lines.append((kind, text))
    return at


def _header_paths(line):
    """(DOS path, host path) of a "--- " header. The host path is absolute,
    so a tab in a DOS path is told from the one before the host path."""
    paths = line[4:]
    at = paths.find(b'\t/')
    if at < 0:
        at = paths.find(b'\t')
    if at < 0:
        return paths, None
    return paths[:at], paths[at + 1:]


def parse(output):
    """The Preview in output, the preview's output after the banner."""
    preview = Preview()
    lines = output.split(b'\n')
    if lines and lines[-1] == b'':
        lines.pop()
    at = 0
    while at < len(lines):
        line = lines[at]
        if (line.startswith(b'--- ') and at + 1 < len(lines)
                and lines[at + 1].startswith(b'+++ ')):
            first = at
            target = TargetPreview(*_header_paths(line))
            at += 2
            while at < len(lines):
                hunk = _hunk_header(lines[at])
                if hunk is None:
                    break
                at = _read_hunk(hunk, lines, at + 1)
                target.hunks.append(hunk)
            target.text = b'\n'.join(lines[first:at]) + b'\n'
            preview.targets.append(target)
            continue
        at += 1
        line_ends = _LINE_ENDS_ONLY.match(line)
        if line_ends:
            target = TargetPreview(line_ends.group(1), line_ends_only=True)
            target.text = line + b'\n'
            preview.targets.append(target)
        elif _SUMMARY.match(line):
            preview.summary = line
        elif line.strip():
            preview.messages.append(line)
    return preview


def split_lines(data):
    """(line texts without their line ends, whether the last line has a LF)."""
    lines = data.split(b'\n')
    terminated = lines[-1] == b''
    if terminated:
        lines.pop()
    return [line[:-1] if line.endswith(b'\r') else line for line in lines], terminated


def text_read(data):
    """data as morv reads text: every CR dropped, a Ctrl-Z ends it."""
    return data.split(b'\x1a', 1)[0].replace(b'\r', b'')


def apply_hunks(lines, terminated, hunks):
    """(lines, terminated) of the text after the hunks, or PreviewError when
    they do not fit the text before."""
    after = []
    at = 0
    after_terminated = terminated
    for hunk in hunks:
        start = hunk.old_start - 1 if hunk.old_count > 0 else hunk.old_start
        if start < at or start > len(lines):
            raise PreviewError('a hunk starts at line %d' % hunk.old_start)
        after.extend(lines[at:start])
        at = start
        for kind, text in hunk.lines:
            if kind != b'+':
                if at >= len(lines) or lines[at] != text:
                    raise PreviewError('line %d differs from the preview' % (at + 1))
                at += 1
            if kind != b'-':
                after.append(text)
        if at == len(lines):
            if hunk.old_count > 0 and hunk.old_ends_unterminated == terminated:
                raise PreviewError('the end of the text differs from the preview')
            after_terminated = not hunk.new_ends_unterminated
    after.extend(lines[at:])
    return after, after_terminated


def join_lines(lines, terminated):
    if not lines:
        return b''
    return b'\n'.join(lines) + (b'\n' if terminated else b'')


def before_and_after(target, before_bytes):
    """(before, after) texts of one target, lines ended by LF, or None when
    the hunks fit neither the target's bytes nor its text as morv reads it."""
    for data in (before_bytes, text_read(before_bytes)):
        lines, terminated = split_lines(data)
        try:
            after, after_terminated = apply_hunks(lines, terminated, target.hunks)
        except PreviewError:
            continue
        return join_lines(lines, terminated), join_lines(after, after_terminated)
    return None
