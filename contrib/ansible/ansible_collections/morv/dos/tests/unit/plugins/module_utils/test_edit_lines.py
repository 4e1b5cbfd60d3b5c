# -*- coding: utf-8 -*-
"""The edit lines of a format file are found as morv finds them, and those
that changed nothing are told from the preview's counts of jobs cut short."""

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
        self.assertEqual([e.in_place_when_unchanged() for e in found],
                         [None, True, False, False, True, None])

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

    def test_jobs_cut_short_and_probes(self):
        found, lines = edit_lines.parse(JOB)
        self.assertEqual(edit_lines.prefix_job(lines, found[1]),
                         b'\n'.join(lines[:5]) + b'\n#end\n')
        probe = edit_lines.PROBE
        for edit_line, expected in [
                (found[0], b'echo on ^ ' + probe + b' '),
                (found[4], b'@@FILES= ^ ' + probe + b' ^ @'),
                (found[5], b'BREAK=ON^^ ' + probe + b' '),
        ]:
            with self.subTest(edit_line.text):
                job = edit_lines.prefix_job(lines, edit_line, probe=True)
                self.assertTrue(job.endswith(b'\n' + expected + b'\n#end\n'))
                self.assertEqual(job.count(b'\n'), edit_line.index + 2)


class Unchanged(unittest.TestCase):
    """Against a model of the preview: each edit line's text says what it
    does; a probe changes something where its search text matches."""

    OUTCOMES = {b'changes': 'changed', b'absent ^': 'unchanged',
                b'in place ^ x': 'unchanged', b'stale ^ x': 'unchanged',
                b'^ x ^ no anchor': 'unchanged'}
    MATCHES = (b'in place ^', b'changes')

    def count_of(self, data):
        self.previews += 1
        found, _ = edit_lines.parse(data)
        count = 0
        for edit_line in found:
            if edit_lines.PROBE in edit_line.text:
                count += not edit_line.text.startswith(self.MATCHES)
            else:
                count += self.OUTCOMES[edit_line.text] == 'unchanged'
        return count

    def test_each_edit_line_that_changed_nothing_is_found_and_told(self):
        for texts in [
                [b'changes'] * 5,
                [b'changes', b'stale ^ x', b'changes', b'changes', b'in place ^ x', b'changes'],
                [b'absent ^', b'in place ^ x', b'stale ^ x', b'^ x ^ no anchor'],
                [b'changes'] * 12 + [b'stale ^ x'],
                [b'in place ^ x'] * 6,
        ]:
            with self.subTest(texts):
                data = b'~c:\\t.txt~\n' + b''.join(t + b'\n' for t in texts) + b'#end\n'
                found, lines = edit_lines.parse(data)
                self.previews = 0
                total = self.count_of(data)
                told = edit_lines.unchanged(found, lines, total, self.count_of)
                self.assertEqual([(e.text, in_place) for e, in_place in told],
                                 [(t, t in (b'absent ^', b'in place ^ x')) for t in texts
                                  if self.OUTCOMES[t] == 'unchanged'])
                # when every edit line changed nothing, no job cut short is
                # needed: only the whole job and a probe of each replace
                if total == len(texts):
                    probes = [e for e in found if e.in_place_when_unchanged() is None]
                    self.assertEqual(self.previews, 1 + len(probes))
                if total == 0:
                    self.assertEqual(self.previews, 1)

    def test_a_count_that_cannot_be_had(self):
        data = b'~c:\\t.txt~\nstale ^ x\nchanges\n#end\n'
        found, lines = edit_lines.parse(data)
        self.assertIsNone(edit_lines.unchanged(found, lines, 1, lambda data: None))


if __name__ == '__main__':
    unittest.main()
