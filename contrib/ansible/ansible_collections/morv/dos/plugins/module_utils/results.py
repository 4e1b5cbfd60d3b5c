# -*- coding: utf-8 -*-
"""The module's result from what morv printed and the files it left: texts
for the result, and the texts before and after for diff mode."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os

from ansible_collections.morv.dos.plugins.module_utils import dos_drives
from ansible_collections.morv.dos.plugins.module_utils import preview


def host_text(data):
    """Bytes from morv as a text that names host files (round trip safe)."""
    return data.decode('utf-8', 'surrogateescape')


def display(text):
    """A host text or bytes as a text for the result: UTF-8 when valid,
    otherwise the DOS code page."""
    data = text if isinstance(text, bytes) else text.encode('utf-8', 'surrogateescape')
    try:
        return data.decode('utf-8')
    except UnicodeDecodeError:
        return data.decode('cp437')


def read_bytes(path):
    if path is None:
        return None
    try:
        with open(path, 'rb') as f:
            return f.read()
    except (IOError, OSError):
        return None


def text_diff(header, before, after, dos_path):
    before_lines, before_terminated = preview.split_lines(before)
    after_lines, after_terminated = preview.split_lines(after)
    if (before_lines, before_terminated) == (after_lines, after_terminated):
        # In the words of the preview's line, so check mode and the run agree.
        return {'prepared': 'morv: only the line ends of %s change (to CR LF)\n' % dos_path}
    return {
        'before_header': header,
        'after_header': header,
        'before': display(preview.join_lines(before_lines, before_terminated)),
        'after': display(preview.join_lines(after_lines, after_terminated)),
    }


def preview_targets(found, roots):
    """(targets, diffs) of a preview."""
    targets, diffs = [], []
    # A file edited by two blocks has a diff for each; the second one starts
    # from the text after the first.
    texts_after = {}
    for target in found.targets:
        path = host_text(target.dos_path)
        if target.host_path is not None:
            host_path = host_text(target.host_path)
        else:
            host_path = dos_drives.host_path(path, roots)
        header = '%s (%s)' % (display(path), display(host_path or ''))
        texts = None
        if not target.line_ends_only and host_path is not None:
            key = os.path.realpath(host_path)
            before = texts_after.get(key)
            if before is None:
                before = read_bytes(host_path)
            if before is not None:
                texts = preview.before_and_after(target, before)
            if texts is not None:
                texts_after[key] = texts[1]
        if texts is None:
            diffs.append({'prepared': display(target.text)})
        else:
            diffs.append({
                'before_header': header,
                'after_header': header,
                'before': display(texts[0]),
                'after': display(texts[1]),
            })
        targets.append({
            'path': display(path),
            'host_path': display(host_path or ''),
            'changed': True,
            'line_ends_only': target.line_ends_only,
        })
    return targets, diffs
