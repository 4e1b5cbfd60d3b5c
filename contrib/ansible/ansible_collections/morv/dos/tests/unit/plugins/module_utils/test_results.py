# -*- coding: utf-8 -*-
"""Which targets changed, and their texts before and after, from a run's
backup reports or from the preview."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import shutil
import tempfile
import unittest

from ansible_collections.morv.dos.plugins.module_utils import dos_drives
from ansible_collections.morv.dos.plugins.module_utils import preview
from ansible_collections.morv.dos.plugins.module_utils import results

BANNER = ('\nMorvane V1.2b - Copyright (c) the MORV developers.\n'
          '                    Free to use and share; no warranty.\n\n')


class Drive(unittest.TestCase):

    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)
        self.c = os.path.join(os.path.realpath(self.top), 'c')
        os.makedirs(os.path.join(self.c, 'DOS', 'BACKUP'))
        self.roots = dos_drives.drive_roots({'C': self.c})

    def write(self, name, data):
        with open(os.path.join(self.c, name), 'wb') as f:
            f.write(data)


class TextDiff(unittest.TestCase):

    def test_texts_before_and_after_or_only_their_line_ends(self):
        self.assertEqual(results.text_diff('c:\\a.txt (/c/A.TXT)', b'one\r\n', b'two\r\n', 'c:\\a.txt'),
                         {'before_header': 'c:\\a.txt (/c/A.TXT)', 'after_header': 'c:\\a.txt (/c/A.TXT)',
                          'before': 'one\n', 'after': 'two\n'})
        self.assertEqual(results.text_diff('h', b'one\ntwo\n', b'one\r\ntwo\r\n', 'c:\\unix.txt'),
                         {'prepared': 'morv: only the line ends of c:\\unix.txt change (to CR LF)\n'})


class PreviewTargets(Drive):

    def test_diffs_of_one_file_in_two_blocks_follow_each_other(self):
        self.write('CONFIG.SYS', b'FILES=20\r\nBUFFERS=15\r\n')
        found = preview.parse(
            b'--- c:\\config.sys\t' + self.c.encode() + b'/CONFIG.SYS\n'
            b'+++ c:\\config.sys\t' + self.c.encode() + b'/CONFIG.SYS\n'
            b'@@ -1,2 +1,2 @@\n-FILES=20\n+FILES=40\n BUFFERS=15\n'
            b'--- C:\\CONFIG.SYS\t' + self.c.encode() + b'/CONFIG.SYS\n'
            b'+++ C:\\CONFIG.SYS\t' + self.c.encode() + b'/CONFIG.SYS\n'
            b'@@ -1,2 +1,2 @@\n FILES=40\n-BUFFERS=15\n+BUFFERS=30\n')
        targets, diffs = results.preview_targets(found, self.roots)
        self.assertEqual([d.get('after') for d in diffs],
                         ['FILES=40\nBUFFERS=15\n', 'FILES=40\nBUFFERS=30\n'])
        self.assertEqual([t['host_path'] for t in targets], [self.c + '/CONFIG.SYS'] * 2)

    def test_what_cannot_be_shown_as_texts_is_shown_as_printed(self):
        self.write('AUTOEXEC.BAT', b'@ECHO ON\r\n')
        self.write('UNIX.TXT', b'one\n')
        text = (b'--- c:\\autoexec.bat\t' + self.c.encode() + b'/AUTOEXEC.BAT\n'
                b'+++ c:\\autoexec.bat\t' + self.c.encode() + b'/AUTOEXEC.BAT\n'
                b'@@ -1 +1 @@\n-@ECHO OFF\n+ECHO OFF\n')
        line_ends = b'morv: only the line ends of c:\\unix.txt change (to CR LF)\n'
        targets, diffs = results.preview_targets(preview.parse(text + line_ends), self.roots)
        self.assertEqual(diffs, [{'prepared': text.decode()}, {'prepared': line_ends.decode()}])
        self.assertEqual(targets[1], {'path': 'c:\\unix.txt', 'host_path': self.c + '/UNIX.TXT',
                                      'changed': True, 'line_ends_only': True})


class Display(unittest.TestCase):

    def test_utf8_when_valid_else_the_dos_code_page(self):
        self.assertEqual(results.display(b'gr\xc3\xbc\xc3\x9fe'), 'grüße')
        self.assertEqual(results.display(b'\x81ber \xdb'), 'über █')
        self.assertEqual(results.display(results.host_text(b'\x81ber')), 'über')


if __name__ == '__main__':
    unittest.main()
