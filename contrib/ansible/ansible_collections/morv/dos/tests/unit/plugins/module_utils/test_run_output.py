# -*- coding: utf-8 -*-
"""A run's banner is told from help pages, and what follows it found."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import unittest

from ansible_collections.morv.dos.plugins.module_utils import run_output

BANNER = ('\nMorvane V1.2b - Copyright (c) the MORV developers.\n'
          '                    Free to use and share; no warranty.\n\n')


class RunOutput(unittest.TestCase):

    def test_help_pages_are_no_run(self):
        stdout = 'The purpose of the program is to allow modification of up to 10\n'
        self.assertFalse(run_output.has_banner(stdout))
        self.assertEqual(run_output.after_banner(BANNER + 'rest\n'), 'rest\n')
        self.assertTrue(run_output.has_banner(BANNER))
        self.assertEqual(run_output.after_banner(BANNER + 'x\n'), 'x\n')


if __name__ == '__main__':
    unittest.main()
