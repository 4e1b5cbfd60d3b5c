#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: morv
short_description: Apply a morv format file (a batch of line edits) to DOS text files
description:
  - Runs C(morv) on the managed host with a format file, the one batch of line
    edits that morv applies to up to 10 text files such as C(AUTOEXEC.BAT) and
    C(CONFIG.SYS) of a DOS drive kept in a host directory.
  - Every target named in the format file is first copied to
    C(C:\dos\backup\backupN) on drive C (N is the target's position in the
    format file, from 0), then rewritten once per edit line. Every file morv
    writes has CR LF line ends.
  - In check mode the module runs morv's preview (C(morv --dry-run)), which
    changes nothing on disk, and reports which targets would change; with
    C(--diff) it returns the preview's changes in Ansible's diff structure, so
    C(ansible-playbook --check --diff) shows them as for any other module.
  - The result is C(changed) only when the bytes of some target differ after
    the run. The backup copies are rewritten by every run and do not count.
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
  - the MORV developers
options:
  format_file:
    description:
      - Path of the format file on the managed host.
      - Mutually exclusive with I(job); one of the two is required.
    type: path
  job:
    description:
      - The format file's text, given inline. The module writes it to a
        temporary file and removes that afterwards; morv's messages name that
        file.
      - Mutually exclusive with I(format_file); one of the two is required.
    type: str
  drives:
    description:
      - 'The drive map, a drive letter to a host directory, for example
        C({C: /srv/dos/c, D: /srv/dos/d}). Letters may be written C(C),
        C(c) or C(C:). Each directory must exist.'
      - Drive C is required. It is where the backups go, in C(dos/backup)
        below its directory; C(dos) must exist there (morv creates
        C(backup)).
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
        message; with C(true) it succeeds and the message becomes a warning.
      - A fatal error (status 1) always fails the task.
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
'''

EXAMPLES = r'''
- name: Tidy the start-up files of an emulator image
  morv.dos.morv:
    drives:
      C: /srv/dos/c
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
  register: kiosk

- name: Show the backups made
  ansible.builtin.debug:
    msg: "{{ kiosk.backups | map(attribute='backup_path') | list }}"

- name: A read-only target is no reason to stop
  morv.dos.morv:
    format_file: /srv/dos/jobs/kiosk.fmt
    drives:
      C: /srv/dos/c
    accept_failed_edit_lines: true
'''

RETURN = r'''
rc:
  description: morv's exit status (0 every edit line took effect, 1 fatal error, 2 some edit line failed).
  returned: always
  type: int
  sample: 0
stdout:
  description: What morv printed on its output stream.
  returned: always
  type: str
  sample: "\nMorvane V1.2b - ...\n\n c:\\autoexec.bat has been backed up to c:\\dos\\backup\\backup0\n"
stderr:
  description: What morv printed on its error stream.
  returned: always
  type: str
  sample: ""
msg:
  description: morv's own messages when the task failed or warned, one per line.
  returned: failure
  type: str
  sample: "'#end' not detected in /SRV/DOS/JOBS/KIOSK.FMT, aborting!"
backups:
  description: The backup copies this run made, in the order of the format file. Empty in check mode.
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
      description: The backup copy's host path.
      type: str
      sample: /srv/dos/c/dos/backup/backup0
targets:
  description:
    - One entry per target. After a run, one per file block that morv reached,
      in the order of the format file; in check mode, one per target the
      preview says would change.
  returned: always
  type: list
  elements: dict
  contains:
    path:
      description: The target's path as written in the format file.
      type: str
      sample: "c:\\autoexec.bat"
    host_path:
      description: The target's host path.
      type: str
      sample: /srv/dos/c/AUTOEXEC.BAT
    changed:
      description: Whether the target's bytes changed (in check mode, would change).
      type: bool
      sample: true
    backup:
      description: The DOS path of the target's backup copy (not in check mode).
      type: str
      sample: "c:\\dos\\backup\\backup0"
    line_ends_only:
      description: In check mode, true when the only change would be CR LF line ends.
      type: bool
      sample: false
summary:
  description: The preview's summary line.
  returned: check mode, when morv printed one
  type: str
  sample: "morv: 2 files would change; 1 edit line changed nothing"
backup_dir:
  description: The host directory that holds the backup copies, C(dos/backup) on drive C.
  returned: always
  type: str
  sample: /srv/dos/c/dos/backup
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.morv.dos.plugins.module_utils import dos_drives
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
}

EXIT_FATAL = 1
EXIT_FAILED_EDIT_LINES = 2


def run_morv(module, binary, args, roots):
    for name in list(os.environ):
        if name.startswith(dos_drives.DRIVE_VARIABLE):
            del os.environ[name]
    env = dos_drives.drive_environment({}, roots)
    # morv inherits the module's input, which the module is done with. A run
    # reads none, but a help page reads a byte when the input is no
    # terminal: an empty input keeps it from waiting.
    empty = os.open(os.devnull, os.O_RDONLY)
    os.dup2(empty, 0)
    os.close(empty)
    return module.run_command([binary] + args, cwd=roots['C'], environ_update=env,
                              encoding=None, expand_user_and_vars=False)


def find_binary(module, binary):
    if '/' in binary:
        if not os.access(binary, os.X_OK):
            module.fail_json(msg='%s is not an executable program' % binary)
        return binary
    return module.get_bin_path(binary, required=True)


def finish(module, rc, messages, result):
    message = '\n'.join(results.display(line) for line in messages)
    if rc == 0:
        module.exit_json(**result)
    if rc == EXIT_FAILED_EDIT_LINES and module.params['accept_failed_edit_lines']:
        module.warn('some edit lines failed: %s' % message)
        # A result with a non-zero rc counts as failed unless it says otherwise.
        module.exit_json(failed=False, **result)
    if rc not in (EXIT_FATAL, EXIT_FAILED_EDIT_LINES):
        message = ('morv ended with status %d' % rc) + ('\n' + message if message else '')
    module.fail_json(msg=message or 'morv ended with status %d' % rc, **result)


def format_file_path(module):
    """The format file to give morv: the one named, or the inline job
    written to the module's temporary directory."""
    if module.params['job'] is None:
        return os.path.abspath(module.params['format_file'])
    path = os.path.join(module.tmpdir, 'job.fmt')
    with open(path, 'wb') as f:
        f.write(to_bytes(module.params['job'], errors='surrogate_or_strict'))
    return path


def check_mode_result(module, stdout, stderr, roots, result):
    """(targets, diffs, messages) of the preview."""
    try:
        found = preview.parse(run_output.after_banner(stdout).encode('utf-8', 'surrogateescape'))
    except preview.PreviewError as e:
        module.fail_json(msg='the preview of morv could not be read: %s' % e, **result)
    if found.summary is not None:
        result['summary'] = results.display(found.summary)
    targets, diffs = results.preview_targets(found, roots)
    messages = [line for line in stderr.split('\n') if line.strip()]
    messages += [results.host_text(line) for line in found.messages]
    return targets, diffs, messages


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
    binary = find_binary(module, module.params['binary'])
    format_file = format_file_path(module)
    preview_options = ['--dry-run', '--color=never'] if module.check_mode else []
    rc, out, err = run_morv(module, binary, preview_options + [format_file], roots)
    stdout, stderr = results.host_text(out), results.host_text(err)
    result = dict(changed=False, rc=rc, backups=[], targets=[],
                  stdout=results.display(stdout), stderr=results.display(stderr),
                  backup_dir=results.display(dos_drives.host_path('c:\\dos\\backup', roots)))
    if not run_output.has_banner(stdout):
        if module.check_mode:
            message = '%s printed no banner for --dry-run: check mode needs a morv with the preview'
        else:
            message = '%s printed no banner: it is not a morv that runs format files'
        module.fail_json(msg=message % binary, **result)

    if module.check_mode:
        targets, diffs, messages = check_mode_result(module, stdout, stderr, roots, result)
    else:
        targets, result['backups'], diffs = results.run_targets(stdout, roots)
        messages = run_output.message_lines(stdout, stderr)
    result['targets'] = targets
    result['changed'] = any(target['changed'] for target in targets)
    if module._diff:
        result['diff'] = diffs
    finish(module, rc, messages, result)


if __name__ == '__main__':
    main()
