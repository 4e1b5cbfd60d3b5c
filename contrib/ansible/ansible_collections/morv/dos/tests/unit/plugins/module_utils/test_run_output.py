# -*- coding: utf-8 -*-
"""A run's banner, backup reports and messages are told apart."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import unittest

from ansible_collections.morv.dos.plugins.module_utils import run_output

BANNER = ('\nMorvane V1.2b - Copyright (c) the MORV developers.\n'
          '                    Free to use and share; no warranty.\n\n')


class RunOutput(unittest.TestCase):

    def test_backup_reports_in_order(self):
        stdout = (BANNER + '\n c:\\autoexec.bat has been backed up to c:\\dos\\backup\\backup0\n'
                  '\n c:\\a has been backed up to b has been backed up to c:\\dos\\backup\\backup1\n'
                  'has been backed up to c:\\dos\\backup\\backup2\n')
        self.assertEqual(run_output.backup_reports(stdout),
                         [('c:\\autoexec.bat', 'c:\\dos\\backup\\backup0'),
                          ('c:\\a has been backed up to b', 'c:\\dos\\backup\\backup1')])

    def test_messages_without_banner_reports_and_empty_lines(self):
        stdout = (BANNER + '\n c:\\x has been backed up to c:\\dos\\backup\\backup0\n'
                  "Unable to rename 'temp.ffp' to c:\\x\n")
        stderr = 'Rename Error!: Permission denied\n'
        self.assertEqual(run_output.message_lines(stdout, stderr),
                         ['Rename Error!: Permission denied',
                          "Unable to rename 'temp.ffp' to c:\\x"])

    def test_a_format_error(self):
        stdout = BANNER + "\n'#end' not detected in JOB.FMT, aborting!\n"
        self.assertEqual(run_output.message_lines(stdout, ''),
                         ["'#end' not detected in JOB.FMT, aborting!"])

    def test_help_pages_are_no_run(self):
        stdout = 'The purpose of the program is to allow modification of up to 10\n'
        self.assertFalse(run_output.has_banner(stdout))
        self.assertTrue(run_output.has_banner(BANNER))
        self.assertEqual(run_output.after_banner(BANNER + 'x\n'), 'x\n')


if __name__ == '__main__':
    unittest.main()
