# -*- coding: utf-8 -*-
"""What a run of morv printed: its banner, and what follows it."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

BANNER_START = '\nMorvane V1.2b - '


def has_banner(stdout):
    """True when the output begins with the banner of a run (help pages have none)."""
    return stdout.startswith(BANNER_START)


def after_banner(stdout):
    """The output that follows the banner and the empty line below it."""
    if not has_banner(stdout):
        return stdout
    end = stdout.find('\n\n', len(BANNER_START))
    return stdout[end + 2:] if end >= 0 else ''
