# -*- coding: utf-8 -*-
"""The preview's output is taken apart, and its hunks applied to the target's
bytes give the text after, or nothing when they do not fit."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import difflib
import unittest

from ansible_collections.morv.dos.plugins.module_utils import preview

UNTERMINATED = '\0'


def preview_diff(dos_path, host_path, before, after):
    """A target's part of the preview, as the preview prints it: unified diff
    with three lines of context, line texts without CR or LF."""
    def lines(data):
        texts, terminated = preview.split_lines(data)
        texts = [text.decode('latin-1') for text in texts]
        if texts and not terminated:
            texts[-1] += UNTERMINATED
        return texts

    header = '%s\t%s' % (dos_path, host_path)
    out = []
    for line in difflib.unified_diff(lines(before), lines(after), header, header,
                                     n=3, lineterm=''):
        if line.endswith(UNTERMINATED):
            out += [line[:-1], '\\ No newline at end of file']
        else:
            out.append(line)
    return ('\n'.join(out) + '\n').encode('latin-1')


def normalised(data):
    return preview.join_lines(*preview.split_lines(data))


ROUND_TRIPS = [
    # (name, target's bytes before, after the run)
    ('one line replaced in the middle',
     b'a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n', b'a\r\nb\r\nc\r\nD\r\ne\r\nf\r\ng\r\nh\r\n'),
    ('first line deleted', b'mouse.com\nb\nc\n', b'b\r\nc\r\n'),
    ('line appended after an unterminated last line', b'a\nb', b'a\r\nb\r\nc\r\n'),
    ('unterminated last line replaced', b'x\ny', b'x\r\nz\r\n'),
    ('unterminated last line kept as context', b'a\nb\nc', b'A\r\nb\r\nc'),
    ('empty target gets a line', b'', b'LASTDRIVE=Z\r\n'),
    ('every line deleted', b'a\nb\n', b''),
    ('two hunks far apart',
     b''.join(b'%d\n' % n for n in range(20)),
     b''.join(b'%d\r\n' % n for n in range(20)).replace(b'\r\n2\r\n', b'\r\ntwo\r\n')
     .replace(b'\r\n17\r\n', b'\r\n17\r\nnew\r\n')),
    ('8-bit text', b'\x84berall\r\nSET A=1\r\n', b'\x84berall\r\nSET A=2\r\n'),
]


class RoundTrip(unittest.TestCase):

    def test_hunks_applied_to_the_bytes_before_give_the_text_after(self):
        for name, before, after in ROUND_TRIPS:
            with self.subTest(name):
                text = preview_diff('c:\\autoexec.bat', '/srv/c/AUTOEXEC.BAT', before, after)
                found = preview.parse(text)
                self.assertEqual(len(found.targets), 1)
                target = found.targets[0]
                self.assertEqual(target.dos_path, b'c:\\autoexec.bat')
                self.assertEqual(target.host_path, b'/srv/c/AUTOEXEC.BAT')
                self.assertEqual(target.text, text)
                self.assertEqual(preview.before_and_after(target, before),
                                 (normalised(before), normalised(after)))

    def test_hunks_made_from_the_text_as_read_fit_bytes_with_cr_and_ctrl_z(self):
        before = b'SET A=1\r\nPATH C:\\\rDOS\r\nREM\x1aold tail\n'
        read = preview.text_read(before)
        target = preview.parse(preview_diff('c:\\x', '/c/X', read, b'SET A=2\nPATH C:\\DOS\nREM'))
        self.assertEqual(target.targets[0].host_path, b'/c/X')
        self.assertEqual(preview.before_and_after(target.targets[0], before),
                         (read, b'SET A=2\nPATH C:\\DOS\nREM'))

    def test_hunks_that_do_not_fit_the_target_give_nothing(self):
        text = preview_diff('c:\\x', '/c/X', b'a\nb\nc\n', b'a\nB\nc\n')
        target = preview.parse(text).targets[0]
        for name, now in [('a line differs', b'a\nb2\nc\n'),
                          ('the file is shorter', b'a\nb\n'),
                          ('the last line lost its line feed', b'a\nb\nc')]:
            with self.subTest(name):
                self.assertIsNone(preview.before_and_after(target, now))


PREVIEW = b'''\
 c:\\ignored has been backed up to nothing
--- c:\\autoexec.bat\t/srv/c/AUTOEXEC.BAT
+++ c:\\autoexec.bat\t/srv/c/AUTOEXEC.BAT
@@ -1,3 +1,2 @@
 @ECHO OFF
-MOUSE.COM
 -not a message
\\ No newline at end of file
Unable to rename 'temp.ffp' to c:\\autoexec.bat
morv: only the line ends of C:\\CONFIG.SYS change (to CR LF)
--- d:\\tab\tname\t/srv/d/TAB\tNAME
+++ d:\\tab\tname\t/srv/d/TAB\tNAME
@@ -0,0 +1 @@
+new
morv: 2 files would change; 1 edit line changed nothing
'''


class Parse(unittest.TestCase):

    def setUp(self):
        self.found = preview.parse(PREVIEW)

    def test_targets_in_order_with_their_paths(self):
        self.assertEqual([(t.dos_path, t.host_path, t.line_ends_only) for t in self.found.targets],
                         [(b'c:\\autoexec.bat', b'/srv/c/AUTOEXEC.BAT', False),
                          (b'C:\\CONFIG.SYS', None, True),
                          (b'd:\\tab\tname', b'/srv/d/TAB\tNAME', False)])

    def test_hunk_lines_are_counted_so_a_line_like_a_message_stays_in_its_hunk(self):
        hunk = self.found.targets[0].hunks[0]
        self.assertEqual(hunk.lines, [(b' ', b'@ECHO OFF'), (b'-', b'MOUSE.COM'),
                                      (b' ', b'-not a message')])
        self.assertTrue(hunk.old_ends_unterminated)
        self.assertTrue(hunk.new_ends_unterminated)

    def test_the_run_s_messages_and_the_summary_stand_apart(self):
        self.assertEqual(self.found.messages,
                         [b' c:\\ignored has been backed up to nothing',
                          b"Unable to rename 'temp.ffp' to c:\\autoexec.bat"])
        self.assertEqual(self.found.summary,
                         b'morv: 2 files would change; 1 edit line changed nothing')

    def test_the_line_ends_line_is_the_target_s_text(self):
        self.assertEqual(self.found.targets[1].text,
                         b'morv: only the line ends of C:\\CONFIG.SYS change (to CR LF)\n')

    def test_a_preview_cut_inside_a_hunk_is_an_error(self):
        with self.assertRaises(preview.PreviewError):
            preview.parse(b'--- c:\\x\t/x\n+++ c:\\x\t/x\n@@ -1,2 +1,2 @@\n a\n')


if __name__ == '__main__':
    unittest.main()
