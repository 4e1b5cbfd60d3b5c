# -*- coding: utf-8 -*-
"""morv's messages are given in the terms of the module's options."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import unittest

from ansible_collections.morv.dos.plugins.module_utils import messages

TEMP_JOB = '/home/ops/.ansible/tmp/ansible-moduletmp-1-x/job.fmt'


class InAnsibleTerms(unittest.TestCase):

    def test_format_file_and_drive_hints(self):
        for line, shown_as, expected in [
                ("'#end' not detected in /HOME/OPS/.ANSIBLE/TMP/ANSIBLE-MODULETMP-1-X/JOB.FMT, aborting!",
                 'the inline job', "'#end' not detected in the inline job, aborting!"),
                ('More than 29 edit lines for c:\\x in /HOME/OPS/.ANSIBLE/TMP/ANSIBLE-MODULETMP-1-X/JOB.FMT, aborting!',
                 'jobs/k.fmt', 'More than 29 edit lines for c:\\x in jobs/k.fmt, aborting!'),
                ('morv: drive D: of d:\\x.txt is not mapped; set MORV_DRIVE_D to its directory',
                 'the inline job', 'morv: drive D: of d:\\x.txt is not mapped; add D to the drives option'),
                ('Rename Error!: Permission denied', 'the inline job', 'Rename Error!: Permission denied'),
        ]:
            with self.subTest(line):
                self.assertEqual(messages.in_ansible_terms(line, TEMP_JOB, shown_as), expected)

    def test_a_missing_backup_directory_inside_an_image(self):
        missing = ['Unable to open file for backup.: No such file or directory']
        self.assertIn('/srv/hdd.img', messages.image_backup_dir_hint(
            missing + ['Problem file: c:\\dos\\backup\\backup0'], '/srv/hdd.img'))
        # a target that is missing is reported with the same error
        self.assertIsNone(messages.image_backup_dir_hint(
            missing + ['Problem file: c:\\config.sys'], '/srv/hdd.img'))


if __name__ == '__main__':
    unittest.main()
