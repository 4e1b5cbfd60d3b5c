# -*- coding: utf-8 -*-
"""DOS paths are found on the host as morv finds them, and the drive map
passes exactly its own drives to morv."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import shutil
import tempfile
import unittest

from ansible_collections.morv.dos.plugins.module_utils import dos_drives


class HostPath(unittest.TestCase):

    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)
        self.c = os.path.join(self.top, 'c')
        self.d = os.path.join(self.top, 'd')
        for directory in ('c/Dos/backup', 'c/both', 'c/three', 'd'):
            os.makedirs(os.path.join(self.top, directory))
        for name in ('c/AUTOEXEC.BAT', 'c/both/a.txt', 'c/both/A.TXT',
                     'c/three/Ab', 'c/three/aB', 'c/three/AB'):
            open(os.path.join(self.top, name), 'w').close()
        os.symlink('nowhere', os.path.join(self.c, 'LINK'))
        self.roots = dos_drives.drive_roots({'C': self.c, 'd:': self.d})

    def test_paths(self):
        for dos_path, expected in [
                ('c:\\autoexec.bat', 'c/AUTOEXEC.BAT'),
                ('C:/AUTOEXEC.BAT', 'c/AUTOEXEC.BAT'),
                ('c:\\dos\\backup\\backup0', 'c/Dos/backup/backup0'),
                ('c:\\new\\File.Txt', 'c/new/File.Txt'),
                ('c:\\both\\a.txt', 'c/both/a.txt'),
                ('c:\\both\\A.txt', 'c/both/A.TXT'),
                ('c:\\three\\ab', 'c/three/AB'),
                ('c:\\link', 'c/LINK'),
                ('c:\\..\\..\\autoexec.bat', 'c/AUTOEXEC.BAT'),
                ('c:\\dos\\.\\..\\\\autoexec.bat', 'c/AUTOEXEC.BAT'),
                ('config.sys', 'c/config.sys'),
                ('d:x', 'd/x'),
                ('c:', 'c'),
        ]:
            with self.subTest(dos_path):
                self.assertEqual(dos_drives.host_path(dos_path, self.roots),
                                 os.path.join(os.path.realpath(self.top), expected))

    def test_a_path_on_a_drive_not_mapped_has_none(self):
        for dos_path in ('a:\\autoexec.bat', 'autoexec.bat', '\\autoexec.bat', ''):
            with self.subTest(dos_path):
                self.assertIsNone(dos_drives.host_path(dos_path, self.roots))


class DriveMap(unittest.TestCase):

    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)
        os.mkdir(os.path.join(self.top, 'real'))
        os.symlink('real', os.path.join(self.top, 'c'))

    def test_roots_are_canonical(self):
        self.assertEqual(dos_drives.drive_roots({'c': os.path.join(self.top, 'c')}),
                         {'C': os.path.join(os.path.realpath(self.top), 'real')})

    def test_maps_that_are_refused(self):
        c = os.path.join(self.top, 'c')
        for drives, message in [
                ({'D': c}, 'the drive map has no drive C'),
                ({'C': c, 'CD': c}, "drive 'CD' is not a letter A to Z"),
                ({'C': c, '1': c}, "drive '1' is not a letter A to Z"),
                ({'C': c, 'c:': c}, 'drive C is mapped twice'),
                ({'C': os.path.join(self.top, 'missing')}, 'is neither a directory nor a disk image'),
                ({'C': os.path.join(self.top, 'missing#1')}, 'is neither a directory nor a disk image'),
        ]:
            with self.subTest(message):
                with self.assertRaises(dos_drives.DriveMapError) as raised:
                    dos_drives.drive_roots(drives)
                self.assertIn(message, str(raised.exception))

    def test_an_image_file_is_a_drive_with_no_host_paths_below_it(self):
        top = os.path.realpath(self.top)
        image = os.path.join(top, 'hdd.img')
        odd = os.path.join(top, 'odd#1')  # an image whose name ends in "#1"
        for name in (image, odd):
            open(name, 'wb').close()
        for given, root, image_file in [
                (image, image, image),
                (image + '#2', image + '#2', image),
                (odd, odd, odd),
                (os.path.join(self.top, 'c'), os.path.join(top, 'real'), None),
        ]:
            with self.subTest(given):
                roots = dos_drives.drive_roots({'C': given})
                self.assertEqual(roots, {'C': root})
                self.assertEqual(dos_drives.image_file(roots['C']), image_file)
                found = dos_drives.host_path('c:\\config.sys', roots)
                self.assertEqual(found is None, image_file is not None)

    def test_only_the_map_s_drives_reach_morv(self):
        env = dos_drives.drive_environment(
            {'PATH': '/bin', 'MORV_DRIVE_D': '/elsewhere', 'MORV_DRIVE_C': '/old'},
            {'C': '/srv/c'})
        self.assertEqual(env, {'PATH': '/bin', 'MORV_DRIVE_C': '/srv/c'})


if __name__ == '__main__':
    unittest.main()
