# -*- coding: utf-8 -*-
"""The drive map of a morv run and where a DOS path lies on this host.

morv is always started in the root of drive C, so every drive's current
directory is its root and a DOS path is found as morv finds it: its drive is
its first letter (the run selects that drive before it touches the file), and
each name below the root is looked up without regard to the case of a to z,
the exact spelling first.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import string

DRIVE_VARIABLE = 'MORV_DRIVE_'


class DriveMapError(Exception):
    pass


def fold(text):
    """text with the letters a to z in upper case, every other byte kept."""
    return text.translate(_UPPER)


_UPPER = str.maketrans(string.ascii_lowercase, string.ascii_uppercase)


def drive_roots(drives):
    """{letter: canonical host directory} of the map {'C': '/srv/dos/c'}.

    Letters may be written 'c', 'C' or 'C:'. Drive C is required: the backups
    go there, and without it morv would take its start directory for C.
    """
    roots = {}
    for key, directory in drives.items():
        letter = fold(str(key)).rstrip(':')
        if len(letter) != 1 or letter not in string.ascii_uppercase:
            raise DriveMapError('drive %r is not a letter A to Z' % (key,))
        if letter in roots:
            raise DriveMapError('drive %s is mapped twice' % letter)
        directory = os.path.expanduser(str(directory))
        if not os.path.isdir(directory):
            raise DriveMapError('drive %s: %s is not a directory' % (letter, directory))
        roots[letter] = os.path.realpath(directory)
    if 'C' not in roots:
        raise DriveMapError('the drive map has no drive C (it holds the backups in C:\\dos\\backup)')
    return roots


def drive_environment(environ, roots):
    """environ with exactly the drives of roots mapped, none inherited."""
    env = dict((name, value) for name, value in environ.items()
               if not name.startswith(DRIVE_VARIABLE))
    for letter, root in roots.items():
        env[DRIVE_VARIABLE + letter] = root
    return env


def _host_name(directory, name):
    if os.path.lexists(os.path.join(directory, name)):
        return name
    try:
        entries = os.listdir(directory)
    except OSError:
        return name
    matches = [entry for entry in entries if fold(entry) == fold(name)]
    if not matches:
        return name
    return min(matches, key=os.fsencode)


def host_path(dos_path, roots):
    """The host path of a DOS path, or None when its drive is not mapped."""
    if not dos_path or fold(dos_path[0]) not in roots:
        return None
    root = roots[fold(dos_path[0])]
    rest = dos_path[2:] if dos_path[1:2] == ':' else dos_path
    names = []
    for name in rest.replace('\\', '/').split('/'):
        if name in ('', '.'):
            continue
        if name == '..':
            if names:
                names.pop()
            continue
        names.append(_host_name(os.path.join(root, *names), name))
    return os.path.join(root, *names)
