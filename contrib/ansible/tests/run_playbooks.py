#!/usr/bin/env python3
"""The morv Ansible module against localhost, through ansible-playbook.

usage: run_playbooks.py --morv PATH [--part K/N] CASE [CASE ...]

Cases:
  doc    ansible-doc shows the module's documentation without an error or
         a warning, and its options agree with the arguments the module declares
         (names, types, required, defaults)
  real   real_run.yml: the gallery job for real (changed), again, an
         idempotent job twice, a target through a link, LF line ends
  failed  failed_runs.yml: a format error, a read-only target, a drive
         map without drive C
  gallery  gallery_twice.yml: every job of examples/gallery twice; the
         second run changes nothing unless the gallery keeps a result of a
         second run (result_again/), and the targets end as the gallery says
  check  check_mode.yml (check and diff mode as task options)
  check_gallery  every gallery job in check mode with diff
         (gallery_preview.yml), whose texts before and after must be the
         drive's and the gallery's result
  check_diff  `ansible-playbook --check --diff gallery.yml`, which must show
         the preview's diffs, then the same playbook for real
  backups  backups.yml: backup: true, a loop of jobs with it, and
         create_backup_dir on a drive without C:\dos
  shared_drive  shared_drive.yml: three hosts of the inventory on one
         drive at -f 3, four times: exactly one changes, the backups keep
         the originals
  image  image_drive.yml on drive C in a 16 MB FAT16 image made by mkfs.fat and
         filled by mtools, which then reads the targets back: they must be
         the gallery's result, and fsck.fat must find the image clean; on
         a floppy image without a DOS directory; and image_held.yml, check
         mode on the image while QEMU runs from it (or, without QEMU, a
         process holds its lock as QEMU does), which must end at once
  vm_image  the same with drive C that disk as a qcow2 (qemu-img convert), read
         back as a raw disk
Check mode must leave every drive as it was, byte for byte, modes and times
included.

With --part K/N, the cases that run the gallery's jobs (gallery,
check_gallery) run the K-th of N shares of them only, so that the shares
can be tests of their own.

Each case gets a fresh copy of examples/drive_c as drive C (with an empty
dos directory) in a scratch directory; Ansible's own temporary files go
there too.
"""

import argparse
import ast
import fcntl
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(REPO, 'tests'))
from tally import Tally  # noqa: E402

COLLECTIONS = os.path.dirname(HERE)
MODULE = os.path.join(COLLECTIONS, 'ansible_collections/morv/dos/plugins/modules/morv.py')
EXAMPLES = os.path.join(REPO, 'examples')
# The gallery's job that uses every kind of edit line on examples/drive_c.
GALLERY_JOB = os.path.join(EXAMPLES, 'gallery', 'every_kind', 'job.fmt')


class Scratch:
    def __init__(self, morv, part=(1, 1)):
        self.part = part
        self.top = tempfile.mkdtemp(prefix='morv-ansible-')
        self.drive = os.path.join(self.top, 'c')
        shutil.copytree(os.path.join(EXAMPLES, 'drive_c'), self.drive)
        os.mkdir(os.path.join(self.drive, 'dos'))
        os.mkdir(os.path.join(self.top, 'ansible'))
        self.variables = {
            'morv': morv,
            'drive': self.drive,
            'originals': os.path.join(EXAMPLES, 'drive_c'),
            'gallery_job': GALLERY_JOB,
            'scratch': self.top,
        }

    def env(self):
        env = dict(os.environ)
        for name in list(env):
            if name.startswith('ANSIBLE_') or name.startswith('MORV_DRIVE_'):
                del env[name]
        temp = os.path.join(self.top, 'ansible')
        env.update({
            'ANSIBLE_COLLECTIONS_PATH': COLLECTIONS,
            'ANSIBLE_LOCAL_TEMP': temp,
            'ANSIBLE_REMOTE_TEMP': temp,
            'ANSIBLE_HOME': temp,
            'ANSIBLE_NOCOLOR': '1',
            'ANSIBLE_RETRY_FILES_ENABLED': '0',
            'ANSIBLE_PYTHON_INTERPRETER': 'auto_silent',
            'ANSIBLE_LOCALHOST_WARNING': '0',
        })
        return env

    def playbook(self, name, *options, inventory='localhost,'):
        """(exit status, output) of ansible-playbook on tests/NAME."""
        command = ['ansible-playbook', '-i', inventory, '-c', 'local',
                   os.path.join(HERE, name), '-e', json.dumps(self.variables)]
        done = subprocess.run(command + list(options), cwd=self.top, env=self.env(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        return done.returncode, done.stdout.decode('utf-8', 'replace')

    def snapshot(self):
        return snapshot(self.drive)

    def remove(self):
        shutil.rmtree(self.top)


def snapshot(top):
    """{relative path: (mode, mtime, bytes)} of everything below top."""
    found = {}
    for directory, _, names in os.walk(top):
        for name in [''] + names:
            path = os.path.join(directory, name)
            st = os.lstat(path)
            data = None
            if name:
                with open(path, 'rb') as f:
                    data = f.read()
            found[os.path.relpath(path, top)] = (st.st_mode, st.st_mtime_ns, data)
    return found


def ansible_doc(scratch, *options):
    """(problems, output) of ansible-doc on the module."""
    # Python's own SyntaxWarnings about text ansible-core compiles for
    # itself come and go with its caches and the tests beside this one
    # (none names the module); ansible-doc's warnings still fail the case.
    env = dict(scratch.env(), PYTHONWARNINGS='ignore::SyntaxWarning')
    done = subprocess.run(['ansible-doc'] + list(options) + ['morv.dos.morv'], cwd=scratch.top,
                          env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    err = done.stderr.decode('utf-8', 'replace')
    if done.returncode != 0 or err.strip():
        return ['ansible-doc %s exited %d:\n%s' % (' '.join(options), done.returncode, err)], ''
    return [], done.stdout.decode('utf-8', 'replace')


def declared_arguments():
    """The arguments the module declares, read from its source without running it."""
    with open(MODULE) as f:
        tree = ast.parse(f.read())
    for node in tree.body:
        if isinstance(node, ast.Assign) and [t.id for t in node.targets] == ['MODULE_ARGUMENTS']:
            return ast.literal_eval(node.value)
    raise AssertionError('%s has no MODULE_ARGUMENTS' % MODULE)


def declared_problems(options, declared):
    """Where DOCUMENTATION's options and the declared arguments disagree."""
    problems = []
    if sorted(options) != sorted(declared):
        problems.append('documented options %s, declared arguments %s' % (sorted(options), sorted(declared)))
    for name in sorted(set(options) & set(declared)):
        for key, default in (('type', 'str'), ('required', False), ('default', None)):
            documented = options[name].get(key, default)
            if documented != declared[name].get(key, default):
                problems.append('%s: documented %s %r, declared %r'
                                % (name, key, documented, declared[name].get(key, default)))
    return problems


def doc_case(scratch):
    problems, text = ansible_doc(scratch)
    for section in ('OPTIONS', 'ATTRIBUTES', 'EXAMPLES:', 'RETURN VALUES:', 'insert-after'):
        if text and section not in text:
            problems.append('ansible-doc shows no %r' % section)
    found, text = ansible_doc(scratch, '--json')
    problems += found
    if text:
        options = json.loads(text)['morv.dos.morv']['doc']['options']
        problems += declared_problems(options, declared_arguments())
    return problems


def playbook_case(name):
    """The case that runs the playbook name, which checks everything itself."""
    def case(scratch):
        status, output = scratch.playbook(name)
        return [] if status == 0 else ['%s exited %d:\n%s' % (name, status, output)]
    return case


def gallery_jobs(scratch, second_result):
    """The gallery's jobs (of the share scratch.part), each with a fresh
    drive of its own, and the files its targets must equal (after the
    second run when second_result)."""
    jobs = []
    gallery = os.path.join(EXAMPLES, 'gallery')
    part, parts = scratch.part
    for index, name in enumerate(sorted(os.listdir(gallery))):
        if index % parts != part - 1:
            continue
        job_dir = os.path.join(gallery, name)
        drive = os.path.join(scratch.top, name)
        shutil.copytree(os.path.join(EXAMPLES, 'drive_c'), drive)
        os.mkdir(os.path.join(drive, 'dos'))
        again = os.path.isdir(os.path.join(job_dir, 'result_again'))
        results = os.path.join(job_dir, 'result_again' if again and second_result else 'result')
        files = []
        for directory, _, names in os.walk(results):
            for file_name in names:
                path = os.path.relpath(os.path.join(directory, file_name), results)
                files.append({'path': path, 'expected': os.path.join(results, path)})
        jobs.append({'name': name, 'job': os.path.join(job_dir, 'job.fmt'), 'drive': drive,
                     'again': again, 'files': sorted(files, key=lambda f: f['path'])})
    return jobs


def gallery_case(scratch):
    """Every gallery job twice, each on a copy of the drive of its own."""
    scratch.variables['jobs'] = gallery_jobs(scratch, second_result=True)
    status, output = scratch.playbook('gallery_twice.yml')
    return [] if status == 0 else ['gallery_twice.yml exited %d:\n%s' % (status, output)]


def lf_text(path):
    """A file's text as diff mode shows it: lines ended by LF alone."""
    with open(path, 'rb') as f:
        data = f.read()
    return data.replace(b'\r\n', b'\n').decode('utf-8')


def gallery_preview_problems(scratch):
    """Check mode of every gallery job: nothing on disk changes, and each
    target's texts before and after are the drive's and the gallery's."""
    jobs = gallery_jobs(scratch, second_result=False)
    scratch.variables['jobs'] = jobs
    before = [snapshot(job['drive']) for job in jobs]
    status, output = scratch.playbook('gallery_preview.yml')
    if status != 0:
        return ['gallery_preview.yml exited %d:\n%s' % (status, output)]
    problems = []
    for job in jobs:
        name = job['name']
        with open(os.path.join(scratch.top, name + '.json')) as f:
            result = json.load(f)
        expected = dict((os.path.join(job['drive'], f['path']), f['expected']) for f in job['files'])
        found = [t['host_path'] for t in result['targets']]
        if not result['changed'] or sorted(found) != sorted(expected):
            problems.append('%s: changed %s, targets %s' % (name, result['changed'], found))
            continue
        for target, diff in zip(result['targets'], result['diff']):
            original = os.path.join(EXAMPLES, 'drive_c', os.path.relpath(target['host_path'], job['drive']))
            if diff.get('before') != lf_text(original):
                problems.append('%s: the text before of %s is %r' % (name, target['path'], diff))
            elif diff.get('after') != lf_text(expected[target['host_path']]):
                problems.append('%s: the text after of %s is %r' % (name, target['path'], diff.get('after')))
    if [snapshot(job['drive']) for job in jobs] != before:
        problems.append('check mode changed a drive')
    return problems


class Skip(Exception):
    pass


def tool(name, packages='dosfstools, mtools'):
    """A program's path; mkfs.fat and fsck.fat live in /usr/sbin."""
    found = shutil.which(name) or shutil.which(name, path='/usr/sbin:/sbin')
    if not found:
        raise Skip('%s is not installed (%s)' % (name, packages))
    return found


def image_case(scratch, vm_format=None):
    """image_drive.yml on a raw image, or on the same disk in a virtual
    machine's format (vm_format, as qemu-img names it), read back raw."""
    image = os.path.join(scratch.top, 'hdd.img')
    bare = os.path.join(scratch.top, 'bare.img')
    mtools = dict(os.environ, MTOOLS_SKIP_CHECK='1', MTOOLSRC=os.devnull)
    commands = [[tool('mkfs.fat'), '-C', '-F', '16', image, '16384'],
                [tool('mkfs.fat'), '-C', bare, '1440'],
                [tool('mcopy'), '-i', bare, os.path.join(scratch.drive, 'CONFIG.SYS'), '::/CONFIG.SYS'],
                [tool('mmd'), '-i', image, '::/DOS', '::/WINDOWS']]
    for directory, _, names in os.walk(scratch.drive):
        inside = os.path.relpath(directory, scratch.drive)
        for name in names:
            commands.append([tool('mcopy'), '-i', image, os.path.join(directory, name),
                             '::/' + os.path.normpath(os.path.join(inside, name))])
    for command in commands:
        subprocess.run(command, env=mtools, check=True, stdout=subprocess.DEVNULL)
    drive = image
    if vm_format:
        drive = os.path.join(scratch.top, 'hdd.' + vm_format)
        subprocess.run([tool('qemu-img', 'qemu-utils'), 'convert', '-f', 'raw', '-O', vm_format,
                        image, drive], check=True)
    scratch.variables.update(image=drive, bare_image=bare, full_image=full_image(scratch, mtools))
    status, output = scratch.playbook('image_drive.yml')
    if status != 0:
        return ['image_drive.yml exited %d:\n%s' % (status, output)]
    if vm_format:
        subprocess.run([tool('qemu-img', 'qemu-utils'), 'convert', '-f', vm_format, '-O', 'raw',
                        drive, image], check=True)
    problems = []
    result = os.path.join(EXAMPLES, 'gallery', 'every_kind', 'result')
    for name in sorted(os.listdir(result)):
        inside = subprocess.run([tool('mtype'), '-i', image, '::/' + name], env=mtools,
                                stdout=subprocess.PIPE, check=True).stdout
        with open(os.path.join(result, name), 'rb') as f:
            if inside != f.read():
                problems.append('%s inside the image is %r' % (name, inside))
    fsck = subprocess.run([tool('fsck.fat'), '-n', image], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if fsck.returncode != 0:
        problems.append('fsck.fat -n exited %d:\n%s' % (fsck.returncode, fsck.stdout.decode()))
    if vm_format:
        return problems  # a held image: the vm_disk tests
    return problems + held_image_problems(scratch, image)


def held_image_problems(scratch, image):
    """Check mode on the image while QEMU runs from it (where
    qemu-system-x86_64 is installed), else while a process holds the lock
    QEMU takes on its images (an open file description lock on its bytes)."""
    qemu = shutil.which('qemu-system-x86_64')
    if qemu:
        holder = subprocess.Popen([qemu, '-display', 'none', '-S', '-monitor', 'none',
                                   '-serial', 'none', '-drive', 'file=%s,format=raw' % image],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        code = ('import fcntl, struct, sys, time\n'
                'f = open(sys.argv[1], "rb")\n'
                'fcntl.fcntl(f, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_RDLCK, 0, 100, 1, 0))\n'
                'print("held", flush=True)\n'
                'time.sleep(120)\n')
        holder = subprocess.Popen([sys.executable, '-c', code, image], stdout=subprocess.PIPE)
        holder.stdout.readline()
    try:
        deadline = time.monotonic() + 10
        while qemu and time.monotonic() < deadline and not held(image):
            time.sleep(0.05)
        status, output = scratch.playbook('image_held.yml')
    finally:
        holder.kill()
        holder.wait()
    return [] if status == 0 else ['image_held.yml exited %d:\n%s' % (status, output)]


def held(image):
    with open(image, 'r+b') as f:
        try:
            fcntl.fcntl(f, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0))
        except OSError:
            return True
    return False


def full_image(scratch, mtools):
    """A floppy image with C:\\DOS and CONFIG.SYS, with room left for the
    backup directory and morv's copy of CONFIG.SYS, none for its new text."""
    image = os.path.join(scratch.top, 'full.img')
    config = os.path.join(scratch.drive, 'CONFIG.SYS')
    subprocess.run([tool('mkfs.fat'), '-C', image, '1440'], check=True, stdout=subprocess.DEVNULL)
    for command in (['mmd', '-i', image, '::/DOS'], ['mcopy', '-i', image, config, '::/CONFIG.SYS']):
        subprocess.run([tool(command[0])] + command[1:], env=mtools, check=True)
    listing = subprocess.run([tool('mdir'), '-i', image, '::'], env=mtools, stdout=subprocess.PIPE,
                             check=True).stdout.decode()
    free = int(''.join(c for c in listing.split(' bytes free')[0].split('\n')[-1] if c.isdigit()))
    clusters = 1 + (os.path.getsize(config) + 511) // 512
    filler = os.path.join(scratch.top, 'filler')
    with open(filler, 'wb') as f:
        f.write(b'x' * (free - clusters * 512))
    subprocess.run([tool('mcopy'), '-i', image, filler, '::/FILLER'], env=mtools, check=True)
    return image


def check_diff_case(scratch):
    problems = []
    before = scratch.snapshot()
    status, output = scratch.playbook('gallery.yml', '--check', '--diff')
    print(output)
    if status != 0:
        problems.append('--check --diff exited %d' % status)
    for expected in ('-MOUSE.COM', '+SET DIRCMD=/O:GN', '+FILES=40', 'changed=1'):
        if expected not in output:
            problems.append('--check --diff shows no %r' % expected)
    if scratch.snapshot() != before:
        problems.append('--check --diff changed the drive')
    status, output = scratch.playbook('gallery.yml', '--diff')
    if status != 0 or 'changed=1' not in output or '+SET DIRCMD=/O:GN' not in output:
        problems.append('the real run with --diff:\n%s' % output)
    if scratch.snapshot() == before:
        problems.append('the real run changed nothing')
    return problems


def shared_drive_case(scratch):
    """Three hosts on one drive at -f 3, a few times, each on a fresh copy of
    the drive."""
    problems = []
    for attempt in range(4):
        shutil.rmtree(scratch.drive)
        shutil.copytree(os.path.join(EXAMPLES, 'drive_c'), scratch.drive)
        os.mkdir(os.path.join(scratch.drive, 'dos'))
        status, output = scratch.playbook('shared_drive.yml', '-f', '3', inventory='one,two,three,')
        if status != 0:
            problems.append('attempt %d: shared_drive.yml exited %d:\n%s' % (attempt + 1, status, output))
    return problems


CASES = {'doc': doc_case, 'real': playbook_case('real_run.yml'),
         'backups': playbook_case('backups.yml'),
         'failed': playbook_case('failed_runs.yml'), 'gallery': gallery_case,
         'check': playbook_case('check_mode.yml'), 'check_gallery': gallery_preview_problems,
         'check_diff': check_diff_case, 'image': image_case, 'shared_drive': shared_drive_case,
         'vm_image': lambda scratch: image_case(scratch, 'qcow2')}


def part_of(text):
    """(K, N) of "K/N", with 1 <= K <= N."""
    try:
        part, parts = (int(n) for n in text.split('/'))
    except ValueError:
        raise argparse.ArgumentTypeError('not K/N: %r' % text)
    if not 1 <= part <= parts:
        raise argparse.ArgumentTypeError('no part %d of %d' % (part, parts))
    return part, parts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--morv', required=True)
    parser.add_argument('--part', type=part_of, default=(1, 1))
    parser.add_argument('cases', nargs='+', choices=sorted(CASES))
    args = parser.parse_args()
    morv = os.path.abspath(args.morv)
    tally = Tally(show_ok=True)
    for name in args.cases:
        scratch = Scratch(morv, args.part)
        try:
            tally.record(name, CASES[name](scratch))
        except Skip as why:
            tally.skip(name, str(why))
        finally:
            scratch.remove()
    return tally.close()


if __name__ == '__main__':
    sys.exit(main())
