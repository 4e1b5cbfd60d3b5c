# -*- coding: utf-8 -*-
"""The module's result from what morv printed and the files it left: the
targets, the backups made and the texts before and after for diff mode."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os

from ansible_collections.morv.dos.plugins.module_utils import dos_drives
from ansible_collections.morv.dos.plugins.module_utils import preview
from ansible_collections.morv.dos.plugins.module_utils import run_output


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


def text_diff(header, before, after):
    before_lines, before_terminated = preview.split_lines(before)
    after_lines, after_terminated = preview.split_lines(after)
    if (before_lines, before_terminated) == (after_lines, after_terminated):
        return {'prepared': 'morv changed only the line ends of %s (to CR LF)\n' % header}
    return {
        'before_header': header,
        'after_header': header,
        'before': display(preview.join_lines(before_lines, before_terminated)),
        'after': display(preview.join_lines(after_lines, after_terminated)),
    }


def _same_file(dos_path, roots):
    """What tells the files of a run's blocks apart: the canonical host path
    on a directory drive (two blocks edit one file also when their paths
    differ or one of them names a link to it), the path in upper case on an
    image drive (which has no links)."""
    host_path = dos_drives.host_path(dos_path, roots)
    if host_path is not None:
        return os.path.realpath(host_path)
    return dos_drives.dos_key(dos_path)


def run_targets(stdout, roots, predicted):
    """(targets, backups, diffs) of a real run, one target per file its
    blocks reached, from its backup reports: the backup copy of a file's
    first block is the file as it was before the run, byte for byte. A file
    on an image drive has no host path to read; it changed when the preview
    said it would: predicted holds the dos_key of each such path."""
    files = {}
    order = []
    backups = []
    for target, backup in run_output.backup_reports(stdout):
        backup_path = dos_drives.host_path(backup, roots)
        backups.append({
            'target': display(target),
            'backup': display(backup),
            'backup_path': display(backup_path or ''),
        })
        key = _same_file(target, roots)
        if key in files:
            continue
        order.append(key)
        files[key] = {'path': target, 'host_path': dos_drives.host_path(target, roots),
                      'backup': backup, 'before': read_bytes(backup_path)}
    targets, diffs = [], []
    for key in order:
        block = files[key]
        if block['host_path'] is None:
            changed = dos_drives.dos_key(block['path']) in predicted
        else:
            after = read_bytes(block['host_path'])
            # A text that cannot be read back counts as changed: better a
            # change reported once too often than one kept quiet.
            changed = block['before'] is None or after is None or block['before'] != after
            if changed and block['before'] is not None and after is not None:
                header = '%s (%s)' % (display(block['path']), display(block['host_path']))
                diffs.append(text_diff(header, block['before'], after))
        targets.append({
            'path': display(block['path']),
            'host_path': display(block['host_path'] or ''),
            'changed': changed,
            'backup': display(block['backup']),
        })
    return targets, backups, diffs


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
