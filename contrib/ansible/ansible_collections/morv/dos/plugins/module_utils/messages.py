# -*- coding: utf-8 -*-
"""morv's messages in the terms of the module's options.

morv names the format file by its path in capitals, which for an inline job
is a temporary file gone by the time anyone reads the message, and tells how
to map a drive by its environment variable, which the module sets from the
drives option.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import re

_DRIVE_HINT = re.compile(r'set MORV_DRIVE_([A-Z]) to its directory')


def upper_case(text):
    """text with a to z in capitals, as morv writes the format file's name."""
    return re.sub('[a-z]+', lambda found: found.group(0).upper(), text)


def in_ansible_terms(line, format_file, shown_as):
    """line with the format file morv was given (format_file) named as the
    task names it (shown_as), and drive hints in terms of the drives option."""
    line = _DRIVE_HINT.sub(r'add \1 to the drives option', line)
    return line.replace(upper_case(format_file), shown_as)


_NO_BACKUP_DIR = ('Unable to open file for backup.: No such file or directory',
                  'Problem file: c:\\dos\\backup\\backup')


def image_backup_dir_hint(messages, image):
    """A hint for a run on the disk image drive C that found no C:\\dos in
    it, or None."""
    missing, problem = _NO_BACKUP_DIR
    if missing not in messages or not any(line.startswith(problem) for line in messages):
        return None
    return ('drive C, the disk image %s, has no directory DOS in its root, where morv keeps '
            'its backups (C:\\dos\\backup): make it in the guest (MD C:\\DOS); '
            'create_backup_dir makes it on a directory drive only' % image)
