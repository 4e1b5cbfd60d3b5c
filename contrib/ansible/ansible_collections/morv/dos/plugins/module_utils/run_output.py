# -*- coding: utf-8 -*-
"""What a morv run printed: its banner, its backup reports and its messages."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import re

BANNER_START = '\nMorvane V1.2b - '

_BACKUP_REPORT = re.compile(r'^ (.*) has been backed up to (c:\\dos\\backup\\backup[0-9]+)$')


def has_banner(stdout):
    """True when the output begins with the banner of a run (help pages have none)."""
    return stdout.startswith(BANNER_START)


def after_banner(stdout):
    """The output that follows the banner and the empty line below it."""
    if not has_banner(stdout):
        return stdout
    end = stdout.find('\n\n', len(BANNER_START))
    return stdout[end + 2:] if end >= 0 else ''


def backup_reports(stdout):
    """[(target as written in the format file, backup copy's DOS path)]."""
    reports = []
    for line in after_banner(stdout).split('\n'):
        found = _BACKUP_REPORT.match(line)
        if found:
            reports.append((found.group(1), found.group(2)))
    return reports


def message_lines(stdout, stderr):
    """morv's own messages, without the banner, the backup reports and empty
    lines: the error stream's lines (error reports and hints) first, then the
    output stream's (format errors and the detail line after each report)."""
    lines = [line for line in stderr.split('\n') if line.strip()]
    for line in after_banner(stdout).split('\n'):
        if line.strip() and not _BACKUP_REPORT.match(line):
            lines.append(line)
    return lines
