#!/usr/bin/env python3
"""Times the morv module over a fleet of directory drives (not a test).

usage: fleet_timing.py --morv PATH [--hosts N] [--collections DIR ...]

Each inventory host (connection local) has a drive C of its own, a copy of
examples/drive_c with an empty dos directory. One play runs one morv task
(the idempotent job of real_run.yml) on every host, at forks 1 and 10, a
first run (which changes every drive) and a second (which changes none),
each on fresh drives. Every collections directory given (a tree holding
ansible_collections/morv/dos, as contrib/ansible does) is timed in turn;
by default this one. Prints one line a run: wall time, and the time a task
takes at forks 1 (wall time over hosts).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
DRIVE_C = os.path.join(REPO, 'examples', 'drive_c')

PLAYBOOK = r'''- name: The fleet
  hosts: all
  gather_facts: false
  tasks:
    - name: The idempotent job
      morv.dos.morv:
        binary: "{{ morv }}"
        drives:
          C: "{{ drive }}"
        job: |
          ~c:\config.sys~
          @@FILES= ^ FILES=50
          @@LASTDRIVE= ^ LASTDRIVE=Y ^ @
          @@BREAK= ^ BREAK=ON ^ @
          ~c:\autoexec.bat~
          prompt $p$g ^ PROMPT $P$G
          @@PATH ^ PATH C:\DOS ^ @
          mouse.com ^
          #end
'''


def fresh_drives(top, hosts):
    drives = os.path.join(top, 'drives')
    shutil.rmtree(drives, ignore_errors=True)
    for n in range(hosts):
        drive = os.path.join(drives, 'h%02d' % n)
        shutil.copytree(DRIVE_C, drive)
        os.mkdir(os.path.join(drive, 'dos'))
    return drives


def play(top, collections, morv, forks):
    env = dict((k, v) for k, v in os.environ.items() if not k.startswith('ANSIBLE_'))
    temp = os.path.join(top, 'ansible')
    env.update(ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_LOCAL_TEMP=temp,
               ANSIBLE_REMOTE_TEMP=temp, ANSIBLE_HOME=temp, ANSIBLE_NOCOLOR='1',
               ANSIBLE_PYTHON_INTERPRETER='auto_silent', ANSIBLE_RETRY_FILES_ENABLED='0')
    start = time.monotonic()
    done = subprocess.run(['ansible-playbook', '-i', os.path.join(top, 'inventory.json'), '-f', str(forks),
                           os.path.join(top, 'fleet.yml'), '-e', json.dumps({'morv': morv})],
                          cwd=top, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    wall = time.monotonic() - start
    if done.returncode != 0:
        sys.exit('ansible-playbook exited %d:\n%s' % (done.returncode, done.stdout.decode()[-3000:]))
    return wall, done.stdout.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--morv', required=True)
    parser.add_argument('--hosts', type=int, default=50)
    parser.add_argument('--collections', nargs='*', default=[os.path.dirname(HERE)])
    args = parser.parse_args()
    top = tempfile.mkdtemp(prefix='morv-fleet-')
    try:
        os.mkdir(os.path.join(top, 'ansible'))
        with open(os.path.join(top, 'fleet.yml'), 'w') as f:
            f.write(PLAYBOOK)
        drives = os.path.join(top, 'drives')
        inventory = {'all': {'hosts': dict(
            ('h%02d' % n, {'ansible_connection': 'local', 'drive': os.path.join(drives, 'h%02d' % n)})
            for n in range(args.hosts))}}
        with open(os.path.join(top, 'inventory.json'), 'w') as f:
            json.dump(inventory, f)
        for collections in args.collections:
            for forks in (1, 10):
                fresh_drives(top, args.hosts)
                for run in ('first', 'second'):
                    wall, output = play(top, os.path.abspath(collections), os.path.abspath(args.morv), forks)
                    changed = output.count('changed: [')
                    print('%s forks %2d %-6s run: %6.1f s, %.2f s a host, %d changed'
                          % (collections, forks, run, wall, wall / args.hosts, changed), flush=True)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == '__main__':
    main()
