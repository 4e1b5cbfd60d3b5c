#!/usr/bin/python
# -*- coding: utf-8 -*-

# Copyright: (c) 2026, the MORV developers
# GNU General Public License v3.0+ (see LICENSE or https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: morv
short_description: Apply a morv format file (a batch of line edits) to DOS text files
description:
  - Runs C(morv) on the managed host with a format file, the one batch of line
    edits that morv applies to up to 10 text files such as C(AUTOEXEC.BAT) and
    C(CONFIG.SYS) of a DOS drive kept in a host directory or in a FAT disk
    image.
  - The module plans with morv's preview (C(morv --dry-run)) first. When no
    file would change, it runs nothing, so no target and no backup copy is
    touched, and reports C(ok). When the preview says the run would fail, the
    task fails before anything is touched, unless I(accept_failed_edit_lines)
    covers the failure. Otherwise it runs the job.
  - A run copies every target named in the format file to
    C(C:\dos\backup\backupN) on drive C (N is the target's position in the
    format file, from 0), then rewrites it once per edit line. Every file morv
    writes has CR LF line ends.
  - In check mode only the preview runs; with C(--diff) the module returns the
    preview's changes in Ansible's diff structure, so
    C(ansible-playbook --check --diff) shows them as for any other module.
  - The result is C(changed) when the bytes of some file differ after the whole
    run from what they were before it; two blocks of one file that undo each
    other change nothing. A file inside a disk image counts as changed when
    the preview said it would change (the module reads no file inside an
    image; the preview compares its bytes).
  - Each edit line that changed nothing is reported, in check mode too, in
    I(in_place) when its change is there already (a replace whose new line is
    in the file, a delete whose lines are gone), in I(unmatched) with a
    warning when it matched no line (a replace whose search text and anchor
    are found nowhere, an insert whose anchor is missing). This takes a few
    more previews of the job cut short.
  - Idempotence depends on the kinds of edit line in the job. A delete
    (C(mouse.com ^)), a replace (C(echo on ^ echo off)) and a partial
    replace (C(@@FILES= ^ FILES=40)) are idempotent, since a second run finds
    nothing to delete or writes the same line again.
  - A replace-or-insert (C(text ^ new ^ anchor)) or replace-or-append
    (C(text ^ new ^ @)) is idempotent only when its new line matches its own
    search text, as in C(@@LASTDRIVE= ^ LASTDRIVE=Z ^ @) or
    C(DOS=HIGH ^ DOS=HIGH ^ @); otherwise the search finds nothing on the
    next run either and the line is inserted or appended once more.
  - An insert-after (C(^ new ^ anchor)) is never idempotent. It adds its line
    after every anchor line on every run, so a job that holds one reports
    C(changed) every time while the anchor is there.
  - A target whose only change is to CR LF line ends counts as changed on the
    first run and not afterwards.
version_added: "1.0.0"
author:
  - MORV developers (@morv-dev)
options:
  format_file:
    description:
      - Path of the format file on the managed host.
      - Mutually exclusive with I(job); one of the two is required.
    type: path
  job:
    description:
      - The format file's text, given inline. Messages name it
        C(the inline job).
      - Mutually exclusive with I(format_file); one of the two is required.
    type: str
  drives:
    description:
      - 'The drive map, a drive letter to a host directory or a FAT disk image
        file, for example C({C: /srv/dos/c, D: /srv/dos/d}) or
        C({C: /srv/qemu/hdd.img}). Letters may be written C(C), C(c) or
        C(C:). Each directory or image must exist.'
      - An image is a bare FAT12, FAT16 or FAT32 volume, or an MBR disk whose
        first FAT partition is the drive (partition N with C(#N) after the
        file name, as in C(hdd.img#2)), either inside a fixed VHD; or such a
        disk in a virtual machine's format (qcow2, QED, VDI, VMDK, VHDX,
        dynamic VHD, Parallels), which morv reads and writes through
        qemu-nbd (qemu-utils and libnbd on the managed host). Close any
        emulator that has the image open first.
      - Drive C is required. It is where the backups go, in C(dos/backup)
        below its root; C(dos) must exist there (morv creates C(backup)),
        see I(create_backup_dir).
      - Only these drives exist for the run; C(MORV_DRIVE_*) variables of the
        module's environment are not passed on. morv runs in the root of
        drive C, so a target path without a drive (C(config.sys)) lies in the
        root of the drive its first letter names.
    type: dict
    required: true
  binary:
    description:
      - The morv program to run, a path or a name looked up in C(PATH).
    type: path
    default: morv
  accept_failed_edit_lines:
    description:
      - morv ends with status 2 when the run went through but some edit line
        failed with a reported error (for example a read-only target's
        C(Rename Error!)). By default the task then fails with morv's
        message before anything is touched, since the preview foresees it;
        with C(true) the job runs and the message becomes a warning.
      - A fatal error (status 1) always fails the task.
    type: bool
    default: false
  backup:
    description:
      - Before a run that changes files, keep a copy of each file that would
        change next to it, named after it with a timestamp, and return its
        path as I(backup_file). morv's own copies in C(C:\dos\backup) are
        made as well; they are the target's state before each block and are
        rewritten by the next run.
      - A file inside a disk image cannot have a copy next to it, so the task
        then fails before anything is touched.
    type: bool
    default: false
  create_backup_dir:
    description:
      - Make the directory C(dos) in the root of drive C, which morv needs for
        its backups, when it is missing, so that a fresh drive works. It is
        removed again when the task then fails before the run.
      - In check mode a missing C(dos) is reported as a change with a warning;
        the preview cannot show the edits before it exists.
      - Without this option a missing C(dos) fails the task before morv runs.
      - On a disk image drive C this makes nothing; make C(C:\DOS) in the
        guest.
    type: bool
    default: false
  fail_on_unmatched:
    description:
      - Fail the task before anything is touched when an edit line would
        match nothing, instead of warning.
    type: bool
    default: false
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: Runs C(morv --dry-run), which needs a morv with the preview.
  diff_mode:
    support: full
  platform:
    platforms: posix
notes:
  - Targets are 8-bit text. Texts in the result and the diff are decoded as
    UTF-8 when they are valid UTF-8, otherwise as code page 437.
  - The diff of a file inside a disk image is the preview's unified diff as
    morv prints it.
  - When the module cannot tell which edit lines changed nothing (a format
    file that is no valid UTF-16 although it begins with a UTF-16 mark), it
    warns with their number, or fails with I(fail_on_unmatched).
'''

EXAMPLES = r'''
- name: Tidy the start-up files of an emulator's drive
  morv.dos.morv:
    drives:
      C: /srv/dos/c
    backup: true
    job: |
      ~c:\autoexec.bat~
      echo on ^ echo off
      mouse.com ^
      @@PATH ^ PATH C:\DOS;C:\WINDOWS
      ~c:\config.sys~
      @@FILES= ^ FILES=40
      @@LASTDRIVE= ^ LASTDRIVE=Z ^ @
      #end

- name: Run a format file kept on the host, with two drives
  morv.dos.morv:
    format_file: /srv/dos/jobs/kiosk.fmt
    binary: /usr/local/bin/morv
    drives:
      C: /srv/dos/c
      D: /srv/dos/d
    create_backup_dir: true
  register: kiosk

- name: Show the backups made
  ansible.builtin.debug:
    msg: "{{ kiosk.backups | map(attribute='backup_path') | list }}"

- name: CONFIG.SYS inside the hard disk image of a virtual machine
  morv.dos.morv:
    drives:
      C: /srv/qemu/dos.img
    fail_on_unmatched: true
    job: |
      ~c:\config.sys~
      @@FILES= ^ FILES=40
      #end

- name: A read-only target is no reason to stop
  morv.dos.morv:
    format_file: /srv/dos/jobs/kiosk.fmt
    drives:
      C: /srv/dos/c
    accept_failed_edit_lines: true
'''

RETURN = r'''
rc:
  description:
    - morv's exit status (0 every edit line took effect, 1 fatal error, 2 some
      edit line failed), of the run, or of the preview when nothing ran.
  returned: always
  type: int
  sample: 0
stdout:
  description: What morv printed on its output stream (the run's, or the preview's when nothing ran).
  returned: always
  type: str
  sample: "\nMorvane V1.2b - ...\n\n c:\\autoexec.bat has been backed up to c:\\dos\\backup\\backup0\n"
stderr:
  description: What morv printed on its error stream (the run's, or the preview's when nothing ran).
  returned: always
  type: str
  sample: ""
msg:
  description:
    - morv's own messages when the task failed or warned, one per line, with the
      format file named as the task names it.
  returned: failure
  type: str
  sample: "'#end' not detected in the inline job, aborting!"
backups:
  description: The backup copies morv made in C(C:\dos\backup), in the order of the format file. Empty when nothing ran.
  returned: always
  type: list
  elements: dict
  contains:
    target:
      description: The target's path as written in the format file.
      type: str
      sample: "c:\\autoexec.bat"
    backup:
      description: The backup copy's DOS path.
      type: str
      sample: "c:\\dos\\backup\\backup0"
    backup_path:
      description: The backup copy's host path (empty inside a disk image).
      type: str
      sample: /srv/dos/c/dos/backup/backup0
backup_file:
  description:
    - With I(backup), the copy kept next to the file that changed; a mapping
      of each file's host path to its copy when several files changed.
  returned: changed and backup is true
  type: raw
  sample: /srv/dos/c/CONFIG.SYS.2841.2026-01-05@10:12:33~
targets:
  description:
    - After a run, one entry per file the run's blocks reached, in the order
      of the format file; in check mode or when nothing ran, one per file the
      preview says would change.
  returned: always
  type: list
  elements: dict
  contains:
    path:
      description: The target's path as written in the format file (its first block's).
      type: str
      sample: "c:\\autoexec.bat"
    host_path:
      description: The target's host path (in a disk image, C(IMAGE:\PATH); empty after a run).
      type: str
      sample: /srv/dos/c/AUTOEXEC.BAT
    changed:
      description: Whether the file's bytes changed over the whole run (in check mode, would change).
      type: bool
      sample: true
    backup:
      description: The DOS path of morv's backup copy of the file's first block (after a run).
      type: str
      sample: "c:\\dos\\backup\\backup0"
    line_ends_only:
      description: From the preview, true when the only change would be CR LF line ends.
      type: bool
      sample: false
unmatched:
  description: The edit lines that would match no line, each warned of.
  returned: when the preview ran
  type: list
  elements: dict
  contains:
    line:
      description: The edit line's line number in the format file.
      type: int
      sample: 3
    target:
      description: The path of its block, as written.
      type: str
      sample: "c:\\autoexec.bat"
    edit_line:
      description: The edit line.
      type: str
      sample: "echo on ^ echo off"
in_place:
  description: The edit lines whose change is in place already, as I(unmatched).
  returned: when the preview ran
  type: list
  elements: dict
  sample: [{line: 5, target: "c:\\config.sys", edit_line: "@@FILES= ^ FILES=40"}]
summary:
  description: The preview's summary line.
  returned: when the preview printed one
  type: str
  sample: "morv: 2 files would change; 1 edit line changed nothing"
backup_dir:
  description: Where morv keeps its backup copies, C(dos/backup) on drive C.
  returned: always
  type: str
  sample: /srv/dos/c/dos/backup
'''

import os
import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.morv.dos.plugins.module_utils import dos_drives
from ansible_collections.morv.dos.plugins.module_utils import edit_lines
from ansible_collections.morv.dos.plugins.module_utils import messages
from ansible_collections.morv.dos.plugins.module_utils import preview
from ansible_collections.morv.dos.plugins.module_utils import results
from ansible_collections.morv.dos.plugins.module_utils import run_output

# A literal, so that a test can hold it against DOCUMENTATION.
MODULE_ARGUMENTS = {
    'format_file': {'type': 'path'},
    'job': {'type': 'str'},
    'drives': {'type': 'dict', 'required': True},
    'binary': {'type': 'path', 'default': 'morv'},
    'accept_failed_edit_lines': {'type': 'bool', 'default': False},
    'backup': {'type': 'bool', 'default': False},
    'create_backup_dir': {'type': 'bool', 'default': False},
    'fail_on_unmatched': {'type': 'bool', 'default': False},
}

EXIT_FATAL = 1
EXIT_FAILED_EDIT_LINES = 2
PREVIEW = ['--dry-run', '--color=never']
_UNCHANGED_COUNT = re.compile(r'; ([0-9]+) edit lines? changed nothing$')


class Job(object):
    """The format file morv is given, its bytes, and how messages name it."""

    def __init__(self, module):
        self.module = module
        if module.params['job'] is None:
            given = module.params['format_file']
            self.path = os.path.abspath(given)
            self.shown_as = given
            try:
                with open(self.path, 'rb') as f:
                    self.data = f.read()
            except (IOError, OSError) as e:
                module.fail_json(msg='format_file %s cannot be read: %s' % (given, e.strerror))
        else:
            self.data = to_bytes(module.params['job'], errors='surrogate_or_strict')
            self.path = self.write('job.fmt', self.data)
            self.shown_as = 'the inline job'

    def write(self, name, data):
        path = os.path.join(self.module.tmpdir, name)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def in_ansible_terms(self, line):
        return messages.in_ansible_terms(line, self.path, self.shown_as)


class Morv(object):
    """Runs the morv binary with exactly the drives of the map."""

    def __init__(self, module, roots):
        self.module = module
        self.roots = roots
        self.binary = find_binary(module, module.params['binary'])
        for name in list(os.environ):
            if name.startswith(dos_drives.DRIVE_VARIABLE):
                del os.environ[name]
        # morv inherits the module's input, which the module is done with. A
        # run reads none, but a help page reads a byte when the input is no
        # terminal: an empty input keeps it from waiting.
        empty = os.open(os.devnull, os.O_RDONLY)
        os.dup2(empty, 0)
        os.close(empty)
        # In the root of drive C, or, when drive C is an image, where no
        # drive is: drive C at its root is then the current drive.
        root = roots['C']
        self.cwd = module.tmpdir if dos_drives.image_file(root) else root

    def run(self, args):
        """(rc, stdout, stderr) as host texts."""
        env = dos_drives.drive_environment({}, self.roots)
        rc, out, err = self.module.run_command([self.binary] + args, cwd=self.cwd, environ_update=env,
                                               encoding=None, expand_user_and_vars=False)
        return rc, results.host_text(out), results.host_text(err)


def find_binary(module, binary):
    if '/' in binary:
        if not os.access(binary, os.X_OK):
            module.fail_json(msg='%s is not an executable program' % binary)
        return binary
    return module.get_bin_path(binary, required=True)


def unchanged_count(summary):
    found = _UNCHANGED_COUNT.search(summary or '')
    return int(found.group(1)) if found else 0


class Plan(object):
    """What the preview of the job says: the exit status the run would end
    with, the targets that would change, and the messages it would print."""

    def __init__(self, module, morv, job, result):
        self.rc, stdout, stderr = morv.run(PREVIEW + [job.path])
        result.update(rc=self.rc, stdout=results.display(stdout), stderr=results.display(stderr))
        if not run_output.has_banner(stdout):
            module.fail_json(msg='%s printed no banner for --dry-run: the module needs a morv with '
                                 'the preview' % morv.binary, **result)
        try:
            found = preview.parse(run_output.after_banner(stdout).encode('utf-8', 'surrogateescape'))
        except preview.PreviewError as e:
            module.fail_json(msg='the preview of morv could not be read: %s' % e, **result)
        self.summary = results.display(found.summary) if found.summary is not None else None
        self.targets, self.diffs = results.preview_targets(found, morv.roots)
        self.predicted = set(dos_drives.dos_key(t['path']) for t in self.targets)
        lines = [line for line in stderr.split('\n') if line.strip()]
        lines += [results.host_text(line) for line in found.messages]
        self.messages = [job.in_ansible_terms(line) for line in lines]
        image = dos_drives.image_file(morv.roots['C'])
        hint = image and messages.image_backup_dir_hint(self.messages, image)
        if hint:
            self.messages.append(hint)

    def fails(self, module):
        if self.rc == 0:
            return False
        return not (self.rc == EXIT_FAILED_EDIT_LINES and module.params['accept_failed_edit_lines'])


def edit_line_results(module, morv, job, plan, result):
    """Fills result's unmatched and in_place from previews of the job cut
    short. Warns of the edit lines that matched nothing, or with
    fail_on_unmatched returns the message to fail with."""
    total = unchanged_count(plan.summary)
    result['unmatched'], result['in_place'] = [], []
    if total == 0:
        return None
    parsed = edit_lines.parse(job.data)

    def count_of(data):
        rc, stdout, _ = morv.run(PREVIEW + [job.write('part.fmt', data)])
        found = preview.parse(run_output.after_banner(stdout).encode('utf-8', 'surrogateescape'))
        return None if found.summary is None else unchanged_count(results.host_text(found.summary))

    found = parsed and edit_lines.unchanged(parsed[0], parsed[1], total, count_of)
    if found is None:
        unknown = '%d edit lines of %s changed nothing; which ones could not be told' % (total, job.shown_as)
        if module.params['fail_on_unmatched']:
            return unknown
        module.warn(unknown)
        return None
    for edit_line, in_place in found:
        entry = {'line': edit_line.index + 1, 'target': results.display(edit_line.target),
                 'edit_line': results.display(edit_line.text)}
        result['in_place' if in_place else 'unmatched'].append(entry)
    unmatched = ['line %d of %s (%s) matched nothing: %s'
                 % (e['line'], job.shown_as, e['target'], e['edit_line']) for e in result['unmatched']]
    if module.params['fail_on_unmatched']:
        return '\n'.join(unmatched) or None
    for text in unmatched:
        module.warn(text)
    return None


def backup_dir(module, roots, result):
    """Makes C:\\dos when asked and it is missing on a directory drive C;
    returns the directory made, or None. A missing C:\\dos fails the task
    when not asked; in check mode it would be made."""
    if dos_drives.image_file(roots['C']):
        return None
    dos = dos_drives.host_path('c:\\dos', roots)
    if os.path.isdir(dos):
        return None
    if not module.params['create_backup_dir']:
        module.fail_json(msg='drive C (%s) has no directory dos, where morv keeps its backups '
                             '(C:\\dos\\backup): make it, or set create_backup_dir: true' % roots['C'],
                         **result)
    result['changed'] = True
    if module.check_mode:
        return dos
    try:
        os.mkdir(dos)
    except OSError as e:
        module.fail_json(msg='C:\\dos (%s) could not be made: %s' % (dos, e.strerror), **result)
    return dos


def on_image(target, roots):
    """The image a target of the preview lies in, or None."""
    if dos_drives.host_path(target['path'], roots) is not None:
        return None
    return dos_drives.image_file(roots[dos_drives.fold(target['path'][0])])


def image_backup_refusal(plan, roots):
    """Why backup: true cannot hold for the plan, or None."""
    for target in plan.targets:
        image = on_image(target, roots)
        if image:
            return ('backup: true keeps a copy next to each file that changes, which cannot be made '
                    'for %s inside the disk image %s; morv keeps its own copy in C:\\dos\\backup '
                    'of that drive C' % (target['path'], image))
    return None


def keep_originals(module, plan):
    """backup: true: a copy of each file that would change, next to it; the
    value of backup_file."""
    copies = {}
    for target in plan.targets:
        if target['host_path'] not in copies:
            copies[target['host_path']] = module.backup_local(target['host_path'])
    return list(copies.values())[0] if len(copies) == 1 else copies


def finish(module, rc, lines, result):
    message = '\n'.join(results.display(line) for line in lines)
    if rc == 0:
        module.exit_json(**result)
    if rc == EXIT_FAILED_EDIT_LINES and module.params['accept_failed_edit_lines']:
        module.warn('some edit lines failed: %s' % message)
        # A result with a non-zero rc counts as failed unless it says otherwise.
        module.exit_json(failed=False, **result)
    if rc not in (EXIT_FATAL, EXIT_FAILED_EDIT_LINES):
        message = ('morv ended with status %d' % rc) + ('\n' + message if message else '')
    module.fail_json(msg=message or 'morv ended with status %d' % rc, **result)


def main():
    module = AnsibleModule(
        argument_spec=MODULE_ARGUMENTS,
        mutually_exclusive=[('format_file', 'job')],
        required_one_of=[('format_file', 'job')],
        supports_check_mode=True,
    )
    try:
        roots = dos_drives.drive_roots(module.params['drives'])
    except dos_drives.DriveMapError as e:
        module.fail_json(msg=str(e))
    c_dos = dos_drives.host_path('c:\\dos\\backup', roots)
    result = dict(changed=False, rc=0, backups=[], targets=[], stdout='', stderr='',
                  backup_dir=results.display(c_dos or roots['C'] + ':\\DOS\\BACKUP'))
    morv = Morv(module, roots)
    job = Job(module)
    made = backup_dir(module, roots, result)
    if made and module.check_mode:
        # The preview fails at the first backup without C:\dos: it shows
        # the edits once the directory is there.
        module.warn('C:\\dos (%s) would be made; the edits are previewed once it exists' % made)
        if module._diff:
            result['diff'] = [{'before': {'path': made, 'state': 'absent'},
                               'after': {'path': made, 'state': 'directory'}}]
        module.exit_json(**result)

    plan = Plan(module, morv, job, result)
    if plan.summary is not None:
        result['summary'] = plan.summary

    def fail_untouched(rc, lines):
        """Fails before the run, leaving nothing changed."""
        if made:
            try:
                os.rmdir(made)
            except OSError as e:
                module.warn('C:\\dos (%s) was made and could not be removed again: %s'
                            % (made, e.strerror))
        result['changed'] = False
        finish(module, rc, lines, result)

    if plan.fails(module):
        fail_untouched(plan.rc, plan.messages)
    refusal = edit_line_results(module, morv, job, plan, result)
    if refusal is None and module.params['backup']:
        refusal = image_backup_refusal(plan, roots)
    if refusal is not None:
        fail_untouched(EXIT_FATAL, [refusal])
    if module.check_mode or not plan.targets:
        # Check mode, or nothing would change: no run, so no backup is
        # rewritten and no target touched.
        result['targets'] = plan.targets
        result['changed'] = result['changed'] or bool(plan.targets)
        if module._diff:
            result['diff'] = plan.diffs
        finish(module, plan.rc, plan.messages, result)

    if module.params['backup']:
        result['backup_file'] = keep_originals(module, plan)
    rc, stdout, stderr = morv.run([job.path])
    result.update(rc=rc, stdout=results.display(stdout), stderr=results.display(stderr))
    targets, result['backups'], diffs = results.run_targets(stdout, roots, plan.predicted)
    result['targets'] = targets
    result['changed'] = result['changed'] or any(target['changed'] for target in targets)
    if module._diff:
        # A file inside an image is shown as the preview showed it.
        result['diff'] = diffs + [diff for target, diff in zip(plan.targets, plan.diffs)
                                  if on_image(target, roots)]
    if rc != plan.rc:
        module.warn('the run ended with status %d where its preview said %d' % (rc, plan.rc))
    lines = [job.in_ansible_terms(line) for line in run_output.message_lines(stdout, stderr)]
    finish(module, rc, lines, result)


if __name__ == '__main__':
    main()
