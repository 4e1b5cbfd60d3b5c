#!/usr/bin/env python3
"""The checks a collection meets before it is published, run offline.

usage: sanity.py CASE [CASE ...]

Cases:
  validate_modules  ansible-core's validate-modules on the collection's
         modules, run directly (ansible-test would fetch its own
         requirements from the network), with the Python that runs
         ansible-playbook; it needs voluptuous (Debian's
         python3-voluptuous)
  lint   ansible-lint (Debian's ansible-lint) on the collection, its galaxy
         metadata included, and on the test playbooks

A case whose tool is not installed is skipped, with the reason, and the
script exits 77 when every case was skipped.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(REPO, 'tests'))
from tally import Tally  # noqa: E402

COLLECTIONS = os.path.dirname(HERE)
COLLECTION = os.path.join(COLLECTIONS, 'ansible_collections', 'morv', 'dos')
SKIPPED = 77


def ansible_python():
    """The interpreter of ansible-playbook, which imports ansible, or None."""
    playbook = shutil.which('ansible-playbook')
    if not playbook:
        return None
    with open(playbook, 'rb') as f:
        first = f.readline().decode('utf-8', 'replace')
    if not first.startswith('#!'):
        return None
    words = first[2:].split()
    if words and os.path.basename(words[0]) == 'env':
        words = words[1:]
    return shutil.which(words[0]) if words else None


def run(command, cwd, extra_env=None):
    """(problems, output) of a command that must exit 0. Ansible's own
    files go to a scratch directory."""
    env = dict((name, value) for name, value in os.environ.items()
               if not name.startswith('ANSIBLE_'))
    scratch = tempfile.mkdtemp(prefix='morv-sanity-')
    env.update({'ANSIBLE_COLLECTIONS_PATH': COLLECTIONS, 'NO_COLOR': '1', 'ANSIBLE_NOCOLOR': '1',
                'ANSIBLE_LOCAL_TEMP': scratch, 'ANSIBLE_HOME': scratch, 'XDG_CACHE_HOME': scratch})
    env.update(extra_env or {})
    try:
        done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    finally:
        shutil.rmtree(scratch)
    output = done.stdout.decode('utf-8', 'replace')
    if done.returncode != 0:
        return ['%s exited %d:\n%s' % (' '.join(command), done.returncode, output)], output
    return [], output


def validate_modules():
    """(problems, None) or (None, why it is skipped)."""
    python = ansible_python()
    if not python:
        return None, 'no ansible-playbook with a Python that imports ansible'
    found = subprocess.run([python, '-c', 'import ansible_test, voluptuous; print(ansible_test.__path__[0])'],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if found.returncode != 0:
        return None, 'ansible_test or voluptuous cannot be imported (install python3-voluptuous)'
    tool = os.path.join(found.stdout.decode().strip(), '_util', 'controller', 'sanity', 'validate-modules')
    problems, _ = run([python, os.path.join(tool, 'validate.py'),
                       '--collection', 'ansible_collections/morv/dos', '--collection-version',
                       collection_version(), '--arg-spec', 'plugins/modules'],
                      cwd=COLLECTION, extra_env={'PYTHONPATH': tool})
    return problems, None


def collection_version():
    with open(os.path.join(COLLECTION, 'galaxy.yml')) as f:
        for line in f:
            if line.startswith('version:'):
                return line.split(':', 1)[1].strip()
    raise AssertionError('galaxy.yml names no version')


def lint():
    lint = shutil.which('ansible-lint')
    if not lint:
        return None, 'ansible-lint is not installed'
    problems = []
    for cwd, paths in ((COLLECTION, []), (COLLECTIONS, sorted(
            os.path.join('tests', name) for name in os.listdir(HERE) if name.endswith('.yml')))):
        found, _ = run([lint, '--nocolor', '-q', '--offline'] + paths, cwd=cwd)
        problems += found
    return problems, None


CASES = {'validate_modules': validate_modules, 'lint': lint}


def main():
    names = sys.argv[1:]
    if not names or any(name not in CASES for name in names):
        print(__doc__)
        return 2
    tally = Tally(show_ok=True, show_skipped=True)
    for name in names:
        problems, why = CASES[name]()
        if why:
            tally.skip(name, why)
        else:
            tally.record(name, problems)
    status = tally.close()
    if tally.skipped == len(names):
        return SKIPPED
    return status


if __name__ == '__main__':
    sys.exit(main())
