# -*- coding: utf-8 -*-
"""The drive map of a morv run and where a DOS path lies on this host.

A drive is a host directory or a FAT disk image file (with "#N" after its
name for partition N). The files inside an image are morv's to read and
write: an image drive has no host path below it.

morv is always started in the root of drive C, so every drive's current
directory is its root and a DOS path is found as morv finds it: its drive is
its first letter (the run selects that drive before it touches the file), and
each name below the root is looked up without regard to the case of a to z,
the exact spelling first.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import re
import string

DRIVE_VARIABLE = 'MORV_DRIVE_'


class DriveMapError(Exception):
    pass


def fold(text):
    """text with the letters a to z in upper case, every other byte kept."""
    return text.translate(_UPPER)


_UPPER = str.maketrans(string.ascii_lowercase, string.ascii_uppercase)


def dos_key(dos_path):
    """A DOS path in one spelling: upper case, backslashes."""
    return fold(dos_path.replace('/', '\\'))


def image_file(root):
    """The image file of a drive's root, or None when the drive is a directory."""
    if os.path.isdir(root):
        return None
    found = _PARTITION.match(root)
    if found and not os.path.isfile(root):
        return found.group(1)
    return root


_PARTITION = re.compile(r'^(.*)#[0-9]{1,2}$', re.DOTALL)


def _canonical(letter, place):
    """The canonical form of a drive's directory or image (with its "#N")."""
    if os.path.isdir(place) or os.path.isfile(place):
        return os.path.realpath(place)
    found = _PARTITION.match(place)
    if found and os.path.isfile(found.group(1)):
        return os.path.realpath(found.group(1)) + place[len(found.group(1)):]
    raise DriveMapError('drive %s: %s is neither a directory nor a disk image file' % (letter, place))


def drive_roots(drives):
    """{letter: canonical host directory or image} of the map
    {'C': '/srv/dos/c'}.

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
        roots[letter] = _canonical(letter, os.path.expanduser(str(directory)))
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
    """The host path of a DOS path, or None when its drive is not mapped or
    is a disk image."""
    if not dos_path or fold(dos_path[0]) not in roots:
        return None
    root = roots[fold(dos_path[0])]
    if image_file(root) is not None:
        return None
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
