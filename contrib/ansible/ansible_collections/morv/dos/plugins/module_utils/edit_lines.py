# -*- coding: utf-8 -*-
"""Which edit lines of a job changed nothing, and whether each matched
nothing or found its change in place already.

The preview counts the edit lines that left their text as it was, without
naming them. An edit line's outcome depends only on the edit lines before
it, so the count of a job cut after edit line k (a prefix) is the count of
its first k edit lines: where the count goes up by one, that edit line
changed nothing. A replace that changed nothing either matched no line or
wrote a line that was there already; the same job with that edit line's new
text changed to a text no file holds (a probe) tells them apart. An insert
that changes nothing found no anchor; a delete that changes
nothing finds its lines gone already, which is what it asks for.

The format file is read here as morv reads it: lines before the first
header line are skipped, a header line begins with a tilde, a line that
begins with "#" is a comment, "#end" ends the job, every other line of a
block is an edit line; CRs are dropped and a Ctrl-Z ends the text; a file
saved as UTF-16 is read as UTF-8.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

END = b'#end'
PROBE = b'MORV-ANSIBLE-PROBE-7f3c9e'


class EditLine(object):
    def __init__(self, index, target, text):
        self.index = index  # the line's index in the format file, from 0
        self.target = target  # the block's path as written
        self.text = text  # the edit line without its line end

    def in_place_when_unchanged(self):
        """Whether the edit line's change is in place when it changed
        nothing: True for a delete (its lines are gone), False for an insert
        (its anchor is missing) and for a line without a new text, True for
        a replace-or-append (which appends when it finds nothing), None for
        any other replace, which a probe has to tell."""
        kind = _kind(self.text)
        if kind == 'remove':
            return True
        parts = _parts(self.text)
        if kind == 'insert' or len(parts) < 2:
            return False
        if len(parts) == 3 and self.text[parts[2][0]:parts[2][1]].strip()[:1] == b'@':
            return True  # a replace-or-append that found nothing appends
        return None


def _kind(text):
    """'insert', 'remove' or 'replace', as morv reads the line (its line
    feed included, so a caret last or last but one makes a delete)."""
    line = text + b'\n'
    if line[:1] == b'^':
        return 'insert'
    if line[-2:-1] == b'^':
        return 'remove'
    return 'replace'


def _parts(text):
    """[(start, end)] of the texts between carets, at most three; a run of
    carets is one separator."""
    parts = []
    at = 0
    while len(parts) < 3:
        while at < len(text) and text[at:at + 1] == b'^':
            at += 1
        if at >= len(text):
            break
        end = text.find(b'^', at)
        if end < 0:
            end = len(text)
        parts.append((at, end))
        at = end
    return parts


def as_8bit(data):
    """A format file's bytes as morv reads them: one saved as UTF-16 (with
    its byte order mark) becomes UTF-8 behind a UTF-8 mark; None when it is
    no valid UTF-16."""
    codec = {b'\xff\xfe': 'utf-16-le', b'\xfe\xff': 'utf-16-be'}.get(data[:2])
    if codec is None:
        return data
    try:
        return b'\xef\xbb\xbf' + data[2:].decode(codec).encode('utf-8')
    except UnicodeError:
        return None


def _lines(data):
    """The format file's lines as morv reads them, or None for a text that
    is no valid UTF-16."""
    data = as_8bit(data)
    if data is None:
        return None
    data = data.split(b'\x1a', 1)[0]
    lines = data.split(b'\n')
    if lines[-1] == b'':
        lines.pop()
    return lines


def _clean(line, first):
    if first and line.startswith(b'\xef\xbb\xbf'):
        line = line[3:]
    return line.split(b'\x00', 1)[0].replace(b'\r', b'')


def parse(data):
    """([EditLine], lines) of a format file's bytes; None when morv would
    refuse it. The lines are those of the file as morv reads it, 8-bit."""
    lines = _lines(data)
    if lines is None:
        return None
    found = []
    target = None
    for index, raw in enumerate(lines):
        line = _clean(raw, index == 0)
        if line.startswith(b'~'):
            target = line[1:-1]
            continue
        if target is None:
            continue
        if line.lower() == END:
            return found, lines
        if line.startswith(b'#'):
            continue
        found.append(EditLine(index, target, line))
    return None


def prefix_job(lines, edit_line, probe=False):
    """The job cut after edit_line, which is made a probe when asked."""
    kept = lines[:edit_line.index]
    last = lines[edit_line.index]
    if probe:
        text = edit_line.text
        start, end = _parts(text)[1]
        last = text[:start] + b' ' + PROBE + b' ' + text[end:]
    return b'\n'.join(kept + [last]) + b'\n' + END + b'\n'


def unchanged(edit_lines, lines, total, count_of):
    """[(EditLine, in place)] of the edit lines that changed nothing, where
    total is their number for the whole job and count_of(job bytes) is the
    preview's count of a job (None when it cannot be had)."""
    counts = {0: 0, len(edit_lines): total}

    def count(k):
        if k not in counts:
            counts[k] = count_of(prefix_job(lines, edit_lines[k - 1]))
        return counts[k]

    positions = []

    def find(low, high):
        """The edit lines low+1 .. high that changed nothing."""
        below, above = count(low), count(high)
        if below is None or above is None:
            raise LookupError
        if above == below:
            return
        if above - below == high - low:
            # every one of them changed nothing
            for k in range(low + 1, high):
                counts[k] = below + k - low
            positions.extend(range(low + 1, high + 1))
            return
        middle = (low + high) // 2
        find(low, middle)
        find(middle, high)

    if total == 0 or not edit_lines:
        return []
    try:
        find(0, len(edit_lines))
    except LookupError:
        return None
    found = []
    for k in positions:
        edit_line = edit_lines[k - 1]
        in_place = edit_line.in_place_when_unchanged()
        if in_place is None:
            probe = count_of(prefix_job(lines, edit_line, probe=True))
            if probe is None:
                return None
            # the probe's new text is no line of the file: it changed
            # something when the search text matched
            in_place = probe == count(k - 1)
        found.append((edit_line, in_place))
    return found
