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


class RunTargets(Drive):

    def run_with(self, blocks, roots=None, predicted=()):
        """blocks: [(target as written, host name, bytes before its block)];
        the files on the drive are as the run left them."""
        stdout = BANNER
        for n, (target, _, before) in enumerate(blocks):
            if before is not None:
                self.write('DOS/BACKUP/backup%d' % n, before)
            stdout += '\n %s has been backed up to c:\\dos\\backup\\backup%d\n' % (target, n)
        return results.run_targets(stdout, roots or self.roots, set(predicted))

    def test_changed_unchanged_and_their_diffs(self):
        self.write('AUTOEXEC.BAT', b'@ECHO OFF\r\nPATH C:\\DOS\r\n')
        self.write('CONFIG.SYS', b'FILES=40\r\n')
        targets, backups, diffs = self.run_with([
            ('c:\\autoexec.bat', 'AUTOEXEC.BAT', b'@ECHO OFF\r\nMOUSE.COM\r\nPATH C:\\DOS\r\n'),
            ('c:\\config.sys', 'CONFIG.SYS', b'FILES=40\r\n'),
        ])
        self.assertEqual(targets, [
            {'path': 'c:\\autoexec.bat', 'host_path': self.c + '/AUTOEXEC.BAT',
             'changed': True, 'backup': 'c:\\dos\\backup\\backup0'},
            {'path': 'c:\\config.sys', 'host_path': self.c + '/CONFIG.SYS',
             'changed': False, 'backup': 'c:\\dos\\backup\\backup1'},
        ])
        self.assertEqual(backups[1], {'target': 'c:\\config.sys', 'backup': 'c:\\dos\\backup\\backup1',
                                      'backup_path': self.c + '/DOS/BACKUP/backup1'})
        header = 'c:\\autoexec.bat (%s/AUTOEXEC.BAT)' % self.c
        self.assertEqual(diffs, [{'before_header': header, 'after_header': header,
                                  'before': '@ECHO OFF\nMOUSE.COM\nPATH C:\\DOS\n',
                                  'after': '@ECHO OFF\nPATH C:\\DOS\n'}])

    def test_a_file_in_two_blocks_is_compared_over_the_whole_run(self):
        os.symlink('CONFIG.SYS', os.path.join(self.c, 'LINK.SYS'))
        for second in ('C:\\CONFIG.SYS', 'c:\\link.sys'):
            # (before the run, before the second block, after the run)
            for before, second_before, after, changed in [
                    (b'FILES=40\r\n', b'FILES=40\r\n', b'FILES=50\r\n', True),
                    (b'FILES=20\r\n', b'FILES=50\r\n', b'FILES=20\r\n', False),
                    (b'FILES=50\r\n', b'FILES=50\r\n', b'FILES=50\r\n', False)]:
                with self.subTest(second=second, before=before, after=after):
                    self.write('CONFIG.SYS', after)
                    targets, backups, diffs = self.run_with(
                        [('c:\\config.sys', 'CONFIG.SYS', before),
                         (second, 'CONFIG.SYS', second_before)])
                    self.assertEqual([t['changed'] for t in targets], [changed])
                    self.assertEqual(targets[0]['backup'], 'c:\\dos\\backup\\backup0')
                    self.assertEqual(len(backups), 2)
                    self.assertEqual(len(diffs), int(changed))

    def test_a_file_inside_an_image_changed_as_the_preview_said(self):
        image = os.path.join(self.top, 'hdd.img')
        open(image, 'wb').close()
        roots = dos_drives.drive_roots({'C': image})
        blocks = [('c:\\config.sys', None, None), ('c:/CONFIG.SYS', None, None),
                  ('c:\\autoexec.bat', None, None)]
        targets, backups, diffs = self.run_with(blocks, roots, ['C:\\CONFIG.SYS'])
        self.assertEqual([(t['path'], t['changed'], t['host_path']) for t in targets],
                         [('c:\\config.sys', True, ''), ('c:\\autoexec.bat', False, '')])
        self.assertEqual([b['backup_path'] for b in backups], ['', '', ''])
        self.assertEqual(diffs, [])

    def test_line_ends_only_and_an_unreadable_backup(self):
        self.write('UNIX.TXT', b'one\r\ntwo\r\n')
        self.write('GONE.TXT', b'x\r\n')
        targets, _, diffs = self.run_with([('c:\\unix.txt', 'UNIX.TXT', b'one\ntwo\n'),
                                           ('c:\\gone.txt', 'GONE.TXT', None)])
        self.assertEqual([t['changed'] for t in targets], [True, True])
        self.assertEqual(diffs, [{'prepared': 'morv changed only the line ends of '
                                              'c:\\unix.txt (%s/UNIX.TXT) (to CR LF)\n' % self.c}])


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
