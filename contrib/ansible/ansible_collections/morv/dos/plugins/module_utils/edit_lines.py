# -*- coding: utf-8 -*-
"""The edit lines of a format file, each with its line number and its
block's path, so that the results morv reports for them in order can be
named by the line of the format file.

The format file is read here as morv reads it: lines before the first
header line are skipped, a header line begins with a tilde, a line that
begins with "#" is a comment, "#end" ends the job, every other line of a
block is an edit line; CRs are dropped and a Ctrl-Z ends the text; a file
saved as UTF-16 is read as UTF-8.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

END = b'#end'


class EditLine(object):
    def __init__(self, index, target, text):
        self.index = index  # the line's index in the format file, from 0
        self.target = target  # the block's path as written
        self.text = text  # the edit line without its line end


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
