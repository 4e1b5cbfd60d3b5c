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
  - A task is one morv process, C(morv --if-needed --report=FILE). Under its
    run lock morv plans the job in memory first, as its preview does; when no
    file would change, or some edit line would fail, it touches nothing (no
    target and no backup copy) and ends as the run would; otherwise it runs.
    Two tasks on one drive at once (hosts of an inventory that share a drive,
    a loop) therefore never act on a stale plan.
  - The result (C(changed), I(targets), I(backups), I(unmatched), I(in_place)
    and the failure's message) is read from morv's report of what the run
    did, so it holds after a run that failed part way and on disk images.
  - A run copies every target named in the format file to
    C(C:\dos\backup\backupN) on drive C (N is the target's position in the
    format file, from 0), then rewrites it. Every file morv writes has CR LF
    line ends.
  - In check mode one preview runs (C(morv --dry-run --report=FILE)); with
    C(--diff) the module returns the preview's changes in Ansible's diff
    structure. Without diff mode, I(stdout) holds morv's messages only, never
    the text of a file.
  - The result is C(changed) when the bytes of some file differ after the whole
    run from what they were before it; two blocks of one file that undo each
    other change nothing.
  - Each edit line that changed nothing is reported, in check mode too, in
    I(in_place) when its change is there already (a replace whose new line is
    in the file, a delete whose lines are absent), in I(unmatched) with a
    warning when it matched no line (a replace whose search text and anchor
    are found nowhere, an insert whose anchor is missing).
  - A delete whose line is absent is in place, whether the line was there
    before some earlier run or never; its result, the absence of the line, holds,
    as for C(ansible.builtin.lineinfile) with C(state=absent). A typo in a
    delete's text is therefore not caught by I(fail_on_unmatched).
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
  executable:
    description:
      - The morv program to run, a path or a name looked up in C(PATH). It
        must take C(--report), C(--if-needed) and C(--lock-wait).
    type: path
    default: morv
    aliases: [binary]
  lock_timeout:
    description:
      - How many seconds morv waits for another run on the same drive C to
        finish (C(--lock-wait)); C(0) does not wait. When the time runs out
        the task fails with morv's message and nothing is touched.
      - Without it morv waits as long as the other run takes.
    type: int
    version_added: 1.1.0
  accept_failed_edit_lines:
    description:
      - morv ends with status 2 when the run went through but some edit line
        failed with a reported error (for example a read-only target's
        C(Rename Error!)). By default the task then fails with morv's
        message before anything is touched, since morv's plan foresees it;
        with C(true) the job runs (a second morv process) and the message
        becomes a warning.
      - A fatal error (status 1) always fails the task.
    type: bool
    default: false
  backup:
    description:
      - Keep a copy of each file that changes next to it, named after it with
        a timestamp, and return its path in I(backup_files) (and the first in
        I(backup_file)). The copies are taken before the run of every target
        on a directory drive; those of files that did not change are removed
        again. morv's own copies in C(C:\dos\backup) are made as well; they
        are the target's state before each block and are rewritten by the
        next run.
      - A file inside a disk image cannot have a copy next to it, so the task
        then fails before anything is touched.
    type: bool
    default: false
  create_backup_dir:
    description:
      - Make the directory C(dos) in the root of drive C, which morv needs for
        its backups, when it is missing, so that a fresh drive works. It is
        removed again when the run then touched nothing.
      - In check mode a missing C(dos) is reported as a change with a warning,
        and the job is previewed as if C(dos) were there (over links to the
        names in the root of drive C), so that check mode fails where the
        run would.
      - Without this option a missing C(dos) fails the task before morv runs.
      - On a disk image drive C this makes nothing; make C(C:\DOS) in the
        guest.
    type: bool
    default: false
  fail_on_unmatched:
    description:
      - Fail the task before anything is touched when an edit line would
        match nothing (see I(unmatched)), instead of warning. A delete whose
        line is absent is in place, not unmatched.
      - This takes a preview before the run, a second morv process.
    type: bool
    default: false
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: Runs C(morv --dry-run --report=FILE).
  diff_mode:
    support: full
  platform:
    platforms: posix
notes:
  - Targets are 8-bit text. Texts in the result and the diff are decoded as
    UTF-8 when they are valid UTF-8, otherwise as code page 437.
  - The diff of a file inside a disk image is the preview's unified diff as
    morv prints it; in a real run in diff mode it takes a preview first.
  - There is no I(validate) option. lineinfile runs its command on the new
    text before it puts it in place; morv writes each target through
    C(temp.ffp) and renames it in one step inside the run, and runs no
    command of its own, so a check of the new text before its rename would
    need a second run or a change of morv's rewrite.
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
    executable: /usr/local/bin/morv
    drives:
      C: /srv/dos/c
      D: /srv/dos/d
    create_backup_dir: true
    lock_timeout: 30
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
      edit line failed, 3 I(lock_timeout) ran out), of the run, or of the
      preview in check mode.
    - null where morv never ran (the module refused the task before it).
  returned: always
  type: int
  sample: 0
stdout:
  description:
    - What morv printed on its output stream. In check mode without diff
      mode, morv's messages only (the preview's diffs show file text).
  returned: always
  type: str
  sample: "\nMorvane V1.2b - ...\n\n c:\\autoexec.bat has been backed up to c:\\dos\\backup\\backup0\n"
stderr:
  description: What morv printed on its error stream.
  returned: always
  type: str
  sample: ""
msg:
  description:
    - morv's own messages when the task failed or warned, one per line, in the
      order morv wrote them, with the format file named as the task names it.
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
    - With I(backup), the copy kept next to the first file that changed; an
      empty string when none was kept.
  returned: always
  type: str
  sample: /srv/dos/c/CONFIG.SYS.2841.2026-01-05@10:12:33~
backup_files:
  description:
    - With I(backup), each changed file's host path and the copy kept next to
      it; empty when none was kept.
  returned: always
  type: dict
  sample: {/srv/dos/c/CONFIG.SYS: /srv/dos/c/CONFIG.SYS.2841.2026-01-05@10:12:33~}
targets:
  description:
    - After a run, one entry per file the run's blocks reached, in the order
      of the format file; in check mode or when nothing ran, one per file
      that would change.
  returned: always
  type: list
  elements: dict
  contains:
    path:
      description: The target's path as written in the format file (its first block's).
      type: str
      sample: "c:\\autoexec.bat"
    host_path:
      description: The target's host path (in a disk image, C(IMAGE:\PATH)).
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
      description: True when the only change is to CR LF line ends (known in check mode and in diff mode).
      type: bool
      sample: false
unmatched:
  description: The edit lines that matched no line, each warned of.
  returned: always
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
  returned: always
  type: list
  elements: dict
  sample: [{line: 5, target: "c:\\config.sys", edit_line: "@@FILES= ^ FILES=40"}]
summary:
  description: In check mode, the preview's summary line; otherwise empty.
  returned: always
  type: str
  sample: "morv: 2 files would change; 1 edit line changed nothing"
backup_dir:
  description: Where morv keeps its backup copies, C(dos/backup) on drive C.
  returned: always
  type: str
  sample: /srv/dos/c/dos/backup
'''

import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.morv.dos.plugins.module_utils import dos_drives
from ansible_collections.morv.dos.plugins.module_utils import edit_lines
from ansible_collections.morv.dos.plugins.module_utils import messages
from ansible_collections.morv.dos.plugins.module_utils import preview
from ansible_collections.morv.dos.plugins.module_utils import report
from ansible_collections.morv.dos.plugins.module_utils import results
from ansible_collections.morv.dos.plugins.module_utils import run_output

# A literal, so that a test can hold it against DOCUMENTATION.
MODULE_ARGUMENTS = {
    'format_file': {'type': 'path'},
    'job': {'type': 'str'},
    'drives': {'type': 'dict', 'required': True},
    'executable': {'type': 'path', 'default': 'morv', 'aliases': ['binary']},
    'accept_failed_edit_lines': {'type': 'bool', 'default': False},
    'backup': {'type': 'bool', 'default': False},
    'create_backup_dir': {'type': 'bool', 'default': False},
    'fail_on_unmatched': {'type': 'bool', 'default': False},
    'lock_timeout': {'type': 'int'},
}

EXIT_FATAL = 1
EXIT_FAILED_EDIT_LINES = 2
EXIT_LOCK_TIMEOUT = 3
PREVIEW = ['--dry-run', '--color=never']


class Job(object):
    """The format file morv is given, its bytes, and how messages name it."""

    def __init__(self, module, fail):
        self.module = module
        if module.params['job'] is None:
            given = module.params['format_file']
            self.path = os.path.abspath(given)
            self.shown_as = given
            try:
                with open(self.path, 'rb') as f:
                    self.data = f.read()
            except (IOError, OSError) as e:
                fail('format_file %s cannot be read: %s' % (given, e.strerror))
        else:
            self.data = to_bytes(module.params['job'], errors='surrogate_or_strict')
            self.path = os.path.join(module.tmpdir, 'job.fmt')
            with open(self.path, 'wb') as f:
                f.write(self.data)
            self.shown_as = 'the inline job'

    def in_ansible_terms(self, line):
        return messages.in_ansible_terms(line, self.path, self.shown_as)


class Morv(object):
    """Runs the morv executable with exactly the drives of the map."""

    def __init__(self, module, roots, executable):
        self.module = module
        self.roots = roots
        self.executable = executable
        self.report_path = os.path.join(module.tmpdir, 'report.json')
        for name in list(os.environ):
            if name.startswith(dos_drives.DRIVE_VARIABLE):
                del os.environ[name]
        # morv inherits the module's input, which the module is done with. A
        # run reads none, but a help page reads a byte when the input is no
        # terminal: an empty input keeps it from waiting.
        empty = os.open(os.devnull, os.O_RDONLY)
        os.dup2(empty, 0)
        os.close(empty)

    def run(self, args, roots=None):
        """(rc, stdout, stderr, report or None) as host texts; the report
        is morv's when args ask for one (report_args)."""
        roots = roots or self.roots
        # In the root of drive C, or, when drive C is an image, where no
        # drive is: drive C at its root is then the current drive.
        cwd = self.module.tmpdir if dos_drives.image_file(roots['C']) else roots['C']
        if os.path.exists(self.report_path):
            os.remove(self.report_path)
        env = dos_drives.drive_environment({}, roots)
        rc, out, err = self.module.run_command([self.executable] + args, cwd=cwd, environ_update=env,
                                               encoding=None, expand_user_and_vars=False)
        return rc, results.host_text(out), results.host_text(err)

    def report_args(self):
        return ['--report=' + self.report_path]


def find_executable(module, executable, fail):
    if '/' in executable:
        if not os.path.isfile(executable) or not os.access(executable, os.X_OK):
            fail('%s is not an executable program' % executable)
        return executable
    found = module.get_bin_path(executable)
    if not found:
        fail('%s is not found in PATH on the managed host' % executable)
    return found


def backup_dir(module, roots, result, fail):
    """Makes C:\\dos when asked and it is missing on a directory drive C
    (not in check mode); returns the directory made or to be made, or None.
    A missing C:\\dos fails the task when not asked."""
    if dos_drives.image_file(roots['C']):
        return None
    dos = dos_drives.host_path('c:\\dos', roots)
    if os.path.isdir(dos):
        return None
    if not module.params['create_backup_dir']:
        fail('drive C (%s) has no directory dos, where morv keeps its backups '
             '(C:\\dos\\backup): make it, or set create_backup_dir: true' % roots['C'])
    result['changed'] = True
    if module.check_mode:
        return dos
    try:
        os.mkdir(dos)
    except OSError as e:
        fail('C:\\dos (%s) could not be made: %s' % (dos, e.strerror))
    return dos


def as_if_backup_dir(module, roots):
    """The drive map with drive C as it would be once C:\\dos is made: a
    directory of links to every name in the root of drive C beside an
    empty dos, so that the preview meets what the run will meet and the
    drive stays as it is. Links are followed, so the host paths the
    preview names are those of drive C itself."""
    root = tempfile.mkdtemp(prefix='drive_c.', dir=module.tmpdir)
    for name in os.listdir(roots['C']):
        os.symlink(os.path.join(roots['C'], name), os.path.join(root, name))
    os.mkdir(os.path.join(root, 'dos'))
    return dict(roots, C=root)


def image_backup_refusal(parsed, roots):
    """Why backup: true cannot hold for the job, or None: a target inside a
    disk image has no place beside it for a copy."""
    for edit_line_target in targets_of(parsed):
        letter = dos_drives.fold(results.host_text(edit_line_target[:1]))
        image = letter in roots and dos_drives.image_file(roots[letter])
        if image:
            return ('backup: true keeps a copy next to each file that changes, which cannot be made '
                    'for %s inside the disk image %s; morv keeps its own copy in C:\\dos\\backup '
                    'of that drive C' % (results.display(edit_line_target), image))
    return None


def targets_of(parsed):
    """The blocks' paths of the job, each once, in order."""
    seen = []
    for line in (parsed[0] if parsed else []):
        if line.target not in seen:
            seen.append(line.target)
    return seen


def keep_originals(module, parsed, roots):
    """backup: true: a copy of each target file on a directory drive next to
    it, before the run: {host path: copy}."""
    copies = {}
    for target in targets_of(parsed):
        path = dos_drives.host_path(results.host_text(target), roots)
        if path and os.path.isfile(path) and path not in copies:
            copies[path] = module.backup_local(path)
    return copies


class Outcome(object):
    """The task's result from one report of morv."""

    def __init__(self, module, job, parsed, roots, result):
        self.module = module
        self.job = job
        self.parsed = parsed
        self.roots = roots
        self.result = result

    def take(self, rc, stdout, stderr, found, show_stdout=True):
        """Fills the result from morv's run and its report."""
        result = self.result
        result['rc'] = rc
        result['stderr'] = results.display(self.job.in_ansible_terms(stderr))
        if show_stdout:
            result['stdout'] = results.display(self.job.in_ansible_terms(stdout))
        if found is None:
            return
        result['backups'] = [dict((k, results.display(v)) for k, v in b.items())
                             for b in report.backups(found)]
        kept = report.edit_line_results(found, self.parsed)
        for key in ('unmatched', 'in_place'):
            result[key] = [{'line': e['line'], 'target': results.display(e['target']),
                            'edit_line': results.display(e['edit_line'])} for e in kept[key]]
        self.messages = [self.job.in_ansible_terms(line) for line in found['messages']
                         if not line.startswith('morv: ') or ' nothing was run' not in line]
        if not show_stdout:
            result['stdout'] = results.display('\n'.join(self.messages))

    def targets(self, found, ran, counts=True):
        """The files the blocks reached (of a report with nothing run: those
        that would change), each with whether its bytes changed; the task
        changed with them where counts."""
        targets = []
        for block, changed in report.files(found):
            if not ran and not changed:
                continue
            entry = {'path': results.display(block['header']),
                     'host_path': results.display(block['host_path'] or ''),
                     'changed': changed, 'line_ends_only': False}
            if ran:
                entry['backup'] = results.display(block['backup'] or '')
            targets.append(entry)
        self.result['targets'] = targets
        if counts:
            self.result['changed'] = self.result['changed'] or any(t['changed'] for t in targets)
        return targets

    def unmatched_refusal(self):
        """The message fail_on_unmatched fails with, or None; without it, the
        warnings of the edit lines that matched nothing."""
        texts = ['line %s of %s (%s) matched nothing: %s'
                 % (e['line'], self.job.shown_as, e['target'], e['edit_line'])
                 for e in self.result['unmatched']]
        if self.module.params['fail_on_unmatched']:
            return '\n'.join(texts) or None
        for text in texts:
            self.module.warn(text)
        return None

    def finish(self, rc):
        lines = list(getattr(self, 'messages', []))
        image = dos_drives.image_file(self.roots['C'])
        hint = image and messages.image_backup_dir_hint(lines, image)
        if hint:
            lines.append(hint)
        finish(self.module, rc, lines, self.result)


def finish(module, rc, lines, result):
    message = '\n'.join(results.display(line) for line in lines)
    if rc == 0:
        module.exit_json(**result)
    if rc == EXIT_FAILED_EDIT_LINES and module.params['accept_failed_edit_lines']:
        module.warn('some edit lines failed: %s' % message)
        # A result with a non-zero rc counts as failed unless it says otherwise.
        module.exit_json(failed=False, **result)
    if rc not in (EXIT_FATAL, EXIT_FAILED_EDIT_LINES, EXIT_LOCK_TIMEOUT):
        message = ('morv ended with status %d' % rc) + ('\n' + message if message else '')
    module.fail_json(msg=message or 'morv ended with status %d' % rc, **result)


def run_diffs(found, roots, predicted):
    """Diff mode after a run: each changed file on a directory drive from its
    first block's backup copy to its bytes now; one inside an image as its
    preview showed it (predicted: {DOS key: diff})."""
    diffs = []
    for block, changed in report.files(found):
        if not changed:
            continue
        path = results.display(block['header'])
        if block['image'] is not None:
            diff = predicted.get(dos_drives.dos_key(block['header']))
            if diff:
                diffs.append(diff)
            continue
        before = results.read_bytes(block['backup_host_path'])
        after = results.read_bytes(block['host_path'])
        if before is not None and after is not None:
            header = '%s (%s)' % (path, results.display(block['host_path']))
            diffs.append(results.text_diff(header, before, after, path))
    return diffs


def main():
    module = AnsibleModule(
        argument_spec=MODULE_ARGUMENTS,
        mutually_exclusive=[('format_file', 'job')],
        required_one_of=[('format_file', 'job')],
        supports_check_mode=True,
    )
    # Every documented key, on every path; rc stays None where morv never ran.
    result = dict(changed=False, rc=None, stdout='', stderr='', backups=[], targets=[],
                  unmatched=[], in_place=[], summary='', backup_file='', backup_files={},
                  backup_dir='')

    def fail(msg):
        module.fail_json(msg=msg, **result)

    try:
        roots = dos_drives.drive_roots(module.params['drives'])
    except dos_drives.DriveMapError as e:
        fail(str(e))
    c_dos = dos_drives.host_path('c:\\dos\\backup', roots)
    result['backup_dir'] = results.display(c_dos or roots['C'] + ':\\DOS\\BACKUP')
    lock_timeout = module.params['lock_timeout']
    if lock_timeout is not None and not 0 <= lock_timeout <= 86400:
        fail('lock_timeout must be 0 to 86400 seconds, not %d' % lock_timeout)
    morv = Morv(module, roots, find_executable(module, module.params['executable'], fail))
    job = Job(module, fail)
    parsed = edit_lines.parse(job.data)
    if module.params['backup']:
        refusal = image_backup_refusal(parsed, roots)
        if refusal:
            fail(refusal)
    made = backup_dir(module, roots, result, fail)
    outcome = Outcome(module, job, parsed, roots, result)

    if module.check_mode:
        # On a drive without C:\dos the preview runs as if it were made.
        preview_roots = as_if_backup_dir(module, roots) if made else None
        rc, stdout, stderr = morv.run(PREVIEW + morv.report_args() + [job.path], preview_roots)
        found = load_report(module, morv, rc, stdout, stderr, result)
        outcome.take(rc, stdout, stderr, found, show_stdout=module._diff)
        outcome.targets(found, ran=False)
        found_preview = preview.parse(run_output.after_banner(stdout).encode('utf-8', 'surrogateescape'))
        if found_preview.summary is not None:
            result['summary'] = results.display(found_preview.summary)
        previewed, diffs = results.preview_targets(found_preview, roots)
        ends_only = dict((t['path'], t['line_ends_only']) for t in previewed)
        for target in result['targets']:
            target['line_ends_only'] = ends_only.get(target['path'], False)
        if made:
            module.warn('C:\\dos (%s) would be made' % made)
        if module._diff:
            result['diff'] = diffs
        refusal = outcome.unmatched_refusal()
        if refusal:
            result['changed'] = False
            finish(module, EXIT_FATAL, [refusal], result)
        outcome.finish(rc)

    predicted = {}
    if module._diff and any(dos_drives.image_file(root) for root in roots.values()):
        # A file inside an image cannot be read here: its diff is the
        # preview's, shown for the files the run then changed.
        rc, stdout, _ = morv.run(PREVIEW + [job.path])
        found_preview = preview.parse(run_output.after_banner(stdout).encode('utf-8', 'surrogateescape'))
        previewed, diffs = results.preview_targets(found_preview, roots)
        predicted = dict((dos_drives.dos_key(t['path']), d) for t, d in zip(previewed, diffs))
    if module.params['fail_on_unmatched']:
        # Failing before anything is touched takes a preview first.
        rc, stdout, stderr = morv.run(PREVIEW + morv.report_args() + [job.path])
        found = load_report(module, morv, rc, stdout, stderr, result)
        outcome.take(rc, stdout, stderr, found, show_stdout=False)
        refusal = outcome.unmatched_refusal()
        if refusal:
            remove_made(module, made)
            result['changed'] = False
            finish(module, EXIT_FATAL, [refusal], result)
    copies = keep_originals(module, parsed, roots) if module.params['backup'] else {}
    lock = [] if lock_timeout is None else ['--lock-wait=%d' % lock_timeout]
    rc, stdout, stderr = morv.run(['--if-needed'] + lock + morv.report_args() + [job.path])
    found = load_report(module, morv, rc, stdout, stderr, result)
    if (not found['ran'] and found['would_change'] and rc == EXIT_FAILED_EDIT_LINES
            and module.params['accept_failed_edit_lines']):
        # The run goes on past the edit lines that fail, as asked.
        rc, stdout, stderr = morv.run(lock + morv.report_args() + [job.path])
        found = load_report(module, morv, rc, stdout, stderr, result)
    outcome.take(rc, stdout, stderr, found)
    targets = outcome.targets(found, ran=found['ran'], counts=found['ran'])
    if not found['ran'] and made:
        remove_made(module, made)
        result['changed'] = False
    changed_paths = set(results.display(block['host_path']) for block, changed in report.files(found) if changed)
    for path, copy in copies.items():
        if results.display(path) in changed_paths:
            result['backup_files'][results.display(path)] = copy
        else:
            os.remove(copy)
    if result['backup_files']:
        result['backup_file'] = list(result['backup_files'].values())[0]
    if module._diff:
        result['diff'] = run_diffs(found, roots, predicted)
        for target, diff in zip([t for t in targets if t['changed']], result['diff']):
            target['line_ends_only'] = 'prepared' in diff and 'only the line ends' in diff['prepared']
    if not module.params['fail_on_unmatched']:
        outcome.unmatched_refusal()  # its warnings
    outcome.finish(rc)


def remove_made(module, made):
    """Removes C:\\dos again where the task made it and nothing ran."""
    if not made or not os.path.isdir(made):
        return
    try:
        # morv makes C:\dos\backup before it takes the lock in it.
        if os.path.isdir(os.path.join(made, 'backup')):
            os.rmdir(os.path.join(made, 'backup'))
        os.rmdir(made)
    except OSError as e:
        module.warn('C:\\dos (%s) was made and could not be removed again: %s' % (made, e.strerror))


def load_report(module, morv, rc, stdout, stderr, result):
    """morv's report of the run just made; the task fails without one."""
    result.update(rc=rc, stdout=results.display(stdout), stderr=results.display(stderr))
    if not run_output.has_banner(stdout):
        module.fail_json(msg='%s printed no banner: the module needs a morv with --report'
                         % morv.executable, **result)
    try:
        return report.load(morv.report_path)
    except report.ReportError as e:
        lines = [line for line in (stderr + stdout).split('\n') if line.strip()]
        module.fail_json(msg='%s (morv ended with status %d)%s' % (e, rc, ''.join('\n' + l for l in lines[-3:])),
                         **result)


if __name__ == '__main__':
    main()
