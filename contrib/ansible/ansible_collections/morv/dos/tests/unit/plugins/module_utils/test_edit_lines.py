# -*- coding: utf-8 -*-
"""The edit lines of a format file are found as morv finds them."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import unittest

from ansible_collections.morv.dos.plugins.module_utils import edit_lines

JOB = (b'\xef\xbb\xbfskipped ^ before the first header\r\n'
       b'~c:\\autoexec.bat~\r\n'
       b'echo on ^ echo off\r\n'
       b'# a comment\r\n'
       b'mouse.com ^\r\n'
       b'\r\n'
       b'~c:\\config.sys~\n'
       b'^ DOS=HIGH ^ FILES=40\n'
       b'@@FILES= ^ FILES=40 ^ @\n'
       b'BREAK=ON^^BREAK=OFF\n'
       b'#END\n'
       b'after ^ the end\n')


class Parse(unittest.TestCase):

    def test_edit_lines_targets_and_line_numbers(self):
        found, _ = edit_lines.parse(JOB)
        self.assertEqual([(e.index + 1, e.target, e.text) for e in found], [
            (3, b'c:\\autoexec.bat', b'echo on ^ echo off'),
            (5, b'c:\\autoexec.bat', b'mouse.com ^'),
            (6, b'c:\\autoexec.bat', b''),
            (8, b'c:\\config.sys', b'^ DOS=HIGH ^ FILES=40'),
            (9, b'c:\\config.sys', b'@@FILES= ^ FILES=40 ^ @'),
            (10, b'c:\\config.sys', b'BREAK=ON^^BREAK=OFF'),
        ])

    def test_what_is_not_told_apart(self):
        for name, data in [
                ('no #end', b'~c:\\x~\nx ^\n'),
                ('#end after a Ctrl-Z', b'~c:\\x~\nx ^\n\x1a#end\n'),
                ('no valid UTF-16', b'\xff\xfe~\x00\x00\xd8'),
        ]:
            with self.subTest(name):
                self.assertIsNone(edit_lines.parse(data))

    def test_utf16_is_read_as_utf8(self):
        text = u'~c:\\gr\u00fc\u00df.txt~\r\necho on ^ echo off\r\n#end\r\n'
        for bom, codec in ((b'\xff\xfe', 'utf-16-le'), (b'\xfe\xff', 'utf-16-be')):
            with self.subTest(codec):
                found, lines = edit_lines.parse(bom + text.encode(codec))
                self.assertEqual([(e.target, e.text) for e in found],
                                 [(u'c:\\gr\u00fc\u00df.txt'.encode('utf-8'), b'echo on ^ echo off')])
                self.assertEqual(lines[0], b'\xef\xbb\xbf~c:\\gr\xc3\xbc\xc3\x9f.txt~\r')
