# -*- coding: utf-8 -*-
"""The report morv writes with --report=FILE (docs/format.md of MORV, the
run report, version 1), in the terms of the module's result: the files the
blocks reached and whether each changed, morv's backup copies, the edit
lines that matched nothing or found their change in place, and morv's
messages in the order it wrote them.

Texts in the report are bytes written as UTF-8 where they are valid UTF-8,
each other byte as a lone surrogate U+DC80 to U+DCFF: encoded back with
surrogateescape they are morv's bytes again.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

VERSION = 1


class ReportError(Exception):
    pass


def load(path):
    """The report at path, or ReportError when there is none or it is not
    one of the version the module reads."""
    try:
        with open(path, 'rb') as f:
            found = json.loads(f.read().decode('utf-8'))
    except (IOError, OSError) as e:
        raise ReportError('morv wrote no report (%s)' % e.strerror)
    except ValueError as e:
        raise ReportError('the report of morv is no JSON: %s' % e)
    if not isinstance(found, dict) or found.get('version') != VERSION:
        raise ReportError('the report of morv is not of version %d' % VERSION)
    return found


def host_bytes(text):
    """A text of the report as morv's bytes."""
    return (text or '').encode('utf-8', 'surrogateescape')


def files(found):
    """[(block, changed)] of each file the blocks reached, by its first
    block, in the order of the format file."""
    blocks = found['blocks']
    return [(blocks[f['first_block']], f['changed']) for f in found['files']]


def backups(found):
    """The backup copies the run made, one per block that was backed up."""
    if not found['ran']:
        return []
    return [{'target': block['header'], 'backup': block['backup'],
             'backup_path': block['backup_host_path'] if block['image'] is None else ''}
            for block in found['blocks'] if block['backup']]


def edit_line_results(found, parsed):
    """{'unmatched': [...], 'in_place': [...]} of the report's edit lines,
    each named by its line in the format file where parsed (the module's
    own reading of it, edit_lines.parse) has as many edit lines."""
    lines = [line for block in found['blocks'] for line in block['edit_lines']]
    headers = [block['header'] for block in found['blocks'] for _ in block['edit_lines']]
    known = parsed[0] if parsed and len(parsed[0]) == len(lines) else None
    kept = {'unmatched': [], 'in_place': []}
    for k, line in enumerate(lines):
        if line['result'] not in kept:
            continue
        if known:
            entry = {'line': known[k].index + 1, 'target': known[k].target, 'edit_line': known[k].text}
        else:
            entry = {'line': None, 'target': host_bytes(headers[k]),
                     'edit_line': host_bytes(line.get('search') or line.get('text'))}
        kept[line['result']].append(entry)
    return kept
