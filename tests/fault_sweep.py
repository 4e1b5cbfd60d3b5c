#!/usr/bin/env python3
"""Fault and crash sweeps over a reference set of runs.

usage: fault_sweep.py MORV_FAULTY [--only SUBSTRING | --reference ID]
       fault_sweep.py --list

--list prints the id of each reference run, one a line; --reference ID
sweeps that one alone, so that each can be a test of its own.

An undo of a run is swept the same way: after each faulty or crashed undo
every target is as the run left it or as it was before the run, no backup
copy has changed, the record is the run's or says undone, and an undo
made again puts every target back.

For each reference run, a clean run counts the fallible host calls (opens,
reads, writes, syncs, closes, renames, deletes, directory creations). Then,
for every call k, the run is made again with call k failing with an errno
that fits it, and again with the process ending at call k as a power cut
would. After each run every target must be one of the states the clean run
passes through (as it was, or as it stood after one of its edit lines, or
between the two rewrites of a replace-or-insert line): never missing, never
short, never mixed; every backup copy reported as made must be exact; every
backup copy, reported or not, must be the copy the run found there (or
missing, as it was) or an exact new one, never anything else; no partial
copy (backupN.$$$) of the run may be left after a failure that was reported;
and a faulty run must report its failure and end with the status that fits
it, or end exactly as the clean run did.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from support import RUN_RECORD, backups_reported, drive_env, file_tree
from tally import Tally

# The kinds of call the rules below name; each must be one the fault host
# can fail.
KINDS_NAMED = {"close", "mkdir", "lock", "remove"}


def fault_kinds(morv):
    """{kind: errno} of every kind of call the fault host can fail, with
    the errno value that fits it, as the fault host itself lists them."""
    env = dict(os.environ, MORV_FAULT="kinds")
    out = subprocess.run([morv], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         check=True, timeout=60).stdout.decode()
    kinds = {name: int(err) for name, err in (line.split() for line in out.splitlines())}
    unknown = KINDS_NAMED - set(kinds)
    if unknown:
        raise SystemExit("fault_sweep.py names kinds of call the fault host does not have: %s"
                         % ", ".join(sorted(unknown)))
    return kinds


AUTOEXEC = b"@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS;C:\\WINDOWS\r\nLH MOUSE.COM\r\nSET TEMP=C:\\TEMP\r\n"
CONFIG = b"FILES=20\nBUFFERS=15\nDEVICE=C:\\DOS\\HIMEM.SYS\nDOS=HIGH\n"
BIG = b"".join(b"line %05d of a larger file, with some text on it\r\n" % i for i in range(3000))

# Backup copies of an earlier run, and what a crash of it left of a third.
EARLIER = {"dos/backup/backup0": b"an earlier run's backup0\r\n",
           "dos/backup/backup1": b"an earlier run's backup1\r\n" * 40,
           "dos/backup/backup1.$$$": b"an earlier run's backup1, half wri"}

# name, format file, {drive: {path: bytes}}, start directory below the scratch root
REFERENCES = [
    ("delete", b"~c:\\autoexec.bat~\nlh mouse.com ^\n#end\n", {"C": {"autoexec.bat": AUTOEXEC}}, "C"),
    ("replace and partial", b"~c:\\autoexec.bat~\nprompt $p$g ^ prompt $p$g$_\n@@path ^ path c:\\dos\n#end\n",
     {"C": {"autoexec.bat": AUTOEXEC}}, "C"),
    ("replace or insert, second pass", b"~c:\\config.sys~\nlastdrive=z ^ lastdrive=z ^ files=20\n#end\n",
     {"C": {"config.sys": CONFIG}}, "C"),
    ("replace or append", b"~c:\\config.sys~\nstacks=9,256 ^ stacks=9,256 ^ @\n#end\n",
     {"C": {"config.sys": CONFIG}}, "C"),
    ("insert after", b"~c:\\autoexec.bat~\n^ set tmp=c:\\temp ^ set temp=c:\\temp\n#end\n",
     {"C": {"autoexec.bat": AUTOEXEC}}, "C"),
    ("several blocks, one target twice",
     b"~c:\\autoexec.bat~\nlh mouse.com ^\n~c:\\config.sys~\nfiles=20 ^ files=40\n"
     b"~c:\\autoexec.bat~\n^ rem done ^ @echo off\n#end\n",
     {"C": {"autoexec.bat": AUTOEXEC, "config.sys": CONFIG}}, "C"),
    ("second drive", b"~c:\\config.sys~\ndos=high ^ dos=high,umb\n~d:\\data\\big.txt~\nline 00007 ^\n"
     b"@@line 0001 ^ changed\n#end\n",
     {"C": {"config.sys": CONFIG}, "D": {"data/big.txt": BIG}}, "C"),
    ("every kind in one block",
     b"~c:\\autoexec.bat~\n# a comment\nlh mouse.com ^\necho on ^ echo off ^ @\n@@set temp ^ set temp=d:\\tmp\n"
     b"^ rem path set ^ path c:\\dos;c:\\windows\nmissing ^ found ^ prompt $p$g\nnone ^ here\n#end\n",
     {"C": {"autoexec.bat": AUTOEXEC}}, "C"),
    ("relative target below the root", b"~config.sys~\nbuffers=15 ^\n#end\n",
     {"C": {"sub/config.sys": CONFIG, "sub/job.fmt": b""}}, "C/sub"),
    ("read-only target", b"~c:\\config.sys~\nfiles=20 ^\n~c:\\autoexec.bat~\nlh mouse.com ^\n#end\n",
     {"C": {"config.sys": CONFIG, "autoexec.bat": AUTOEXEC}}, "C"),
    ("backup copies of an earlier run",
     b"~c:\\autoexec.bat~\nlh mouse.com ^\n~d:\\data\\big.txt~\nline 00007 ^\n#end\n",
     {"C": dict({"autoexec.bat": AUTOEXEC}, **EARLIER), "D": {"data/big.txt": BIG}}, "C"),
]
READ_ONLY = {("read-only target", "C/config.sys")}

NOOP_LINE = b"no caret, no change\n"


def split_format(fmt):
    """The format file's lines, and the indices of its edit lines."""
    lines = fmt.splitlines(True)
    edits = [i for i, l in enumerate(lines)
             if not l.startswith(b"~") and not l.startswith(b"#")]
    return lines, edits


class Scratch:
    def __init__(self, name, fmt, drives, cwd):
        self.name, self.fmt, self.drives, self.cwd = name, fmt, drives, cwd

    def make(self, fmt):
        top = tempfile.mkdtemp(prefix="morv-sweep-")
        os.makedirs(os.path.join(top, "C", "dos"))
        for letter, files in self.drives.items():
            for rel, data in files.items():
                path = os.path.join(top, letter, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
                if (self.name, letter + "/" + rel) in READ_ONLY:
                    os.chmod(path, 0o444)
        with open(os.path.join(top, self.cwd, "job.fmt"), "wb") as f:
            f.write(fmt)
        return top

    def run(self, morv, fmt, fault=None, log=None):
        top = self.make(fmt)
        env = drive_env({letter: os.path.join(top, letter)
                         for letter in set(self.drives) | {"C"}})
        if fault:
            env["MORV_FAULT"] = fault
        if log:
            env["MORV_FAULT_LOG"] = log
        proc = subprocess.run([morv, "job.fmt"], cwd=os.path.join(top, self.cwd), env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        files = file_tree(top)
        subprocess.run(["chmod", "-R", "u+rwX", top])
        shutil.rmtree(top)
        return proc, files


def variants(fmt):
    """The format file, and each form of it in which one edit line has no
    effect, or only the first of its two rewrites: a single fault can take
    one edit line's effect away, and the run goes on without it."""
    lines, edits = split_format(fmt)
    forms = [fmt]
    for i in edits:
        forms.append(b"".join(lines[:i] + lines[i + 1:]))
        forms.append(b"".join(lines[:i] + [NOOP_LINE] + lines[i + 1:]))
    return forms


def prefixes(fmt):
    """The format file cut after each of its edit lines."""
    lines, edits = split_format(fmt)
    cuts = [b"".join(lines[:edits[0]] if edits else lines) + b"#end\n"]
    for i in edits:
        cuts.append(b"".join(lines[:i + 1]) + b"#end\n")
    return cuts


def states_of(ref, morv):
    """Every state each file, backup copies included, may soundly be left in."""
    states = {}
    for form in variants(ref.fmt):
        for p in prefixes(form):
            _, files = ref.run(morv, p)
            for rel, data in files.items():
                states.setdefault(rel, set()).add(data)
    return states


def passed_over_on_purpose(call):
    """The failures a run may pass over with status 0, the same rule as the
    fuzz harness's: a failed close of a file that is only read (the format
    file or a target: its data are all in), a failed creation of the backup
    directory (it may exist already), or a lock the file system cannot give
    (the run goes on without it)."""
    if call.startswith("mkdir ") or call.startswith("lock "):
        return True
    if not call.startswith("close "):
        return False
    what = call[len("close "):].lower()
    return not (what.endswith("temp.ffp") or "\\dos\\backup\\" in what)


def is_backup(rel):
    return rel.startswith("C/dos/backup/backup")


def earlier_files(ref):
    """{scratch path: bytes} of what the run finds."""
    return {letter + "/" + rel: data
            for letter, files in ref.drives.items() for rel, data in files.items()}


def check(ref, clean, states, proc, files, how, call):
    """Problems of one faulty or crashed run."""
    problems = []
    clean_proc, clean_files = clean
    # A backup copy is the earlier one, or a complete new one.
    earlier = earlier_files(ref)
    for rel in sorted(r for r in set(files) | set(clean_files) | set(earlier)
                      if is_backup(r) and not r.endswith(".$$$")):
        got = files.get(rel)
        if got != earlier.get(rel) and got not in states.get(rel, ()):
            problems.append("%s is neither the earlier copy nor a new exact one (%s)"
                            % (rel, "missing" if got is None else "%d bytes" % len(got)))
    # One the run found it leaves alone until it makes that copy itself.
    partial = sorted(r for r in files if is_backup(r) and r.endswith(".$$$")
                     and files[r] != earlier.get(r))
    for rel in clean_files:
        if rel.endswith("job.fmt") or "dos/backup" in rel or rel.endswith("temp.ffp"):
            continue
        if rel not in files:
            problems.append("%s is missing" % rel)
        elif files[rel] not in states.get(rel, ()):
            problems.append("%s is in no state of the clean run (%d bytes)" % (rel, len(files[rel])))
    for backup in backups_reported(proc.stdout):
        rel = "C/dos/backup/" + backup.split("\\")[-1]
        if files.get(rel) not in states.get(rel, ()):
            problems.append("backup %s was reported but is not exact" % rel)
    temp_left = [r for r in files if r.lower().endswith("temp.ffp")]
    if how == "crash":
        return problems
    status = proc.returncode
    silent = passed_over_on_purpose(call)
    same_end = (proc.stdout, proc.stderr, files) == (clean_proc.stdout, clean_proc.stderr, clean_files)
    if status == 0:
        # Beside the failures passed over on purpose, one may go unreported
        # when the run took another way that reports failures (a block
        # written once gives way to its edit lines one by one) and so ended
        # exactly as the clean run did.
        if not silent and not same_end:
            problems.append("status 0 after a failed %s" % call)
        elif not same_end:
            problems.append("a failure passed over changed the run")
    elif status in (1, 2):
        if not proc.stderr:
            problems.append("status %d without a report" % status)
        if status == 2 and backups_reported(proc.stdout) != backups_reported(clean_proc.stdout):
            problems.append("the run did not go on through every block")
    else:
        problems.append("status %d" % status)
    if partial and not call.startswith("remove"):
        problems.append("partial backup copies left: %s" % partial)
    if temp_left and b"Rename Error!" not in proc.stderr and not call.startswith("remove"):
        if not (b"Rename Error!" in clean_proc.stderr):
            problems.append("temp.ffp left without a rename error: %s" % temp_left)
    return problems


# The undo's reference: a run of this job, then its undo swept.
UNDO_JOB = (b"~c:\\autoexec.bat~\nlh mouse.com ^\n~d:\\data\\big.txt~\nline 00007 ^\n"
            b"~c:\\autoexec.bat~\n^ rem done ^ @echo off\n#end\n")
UNDO_DRIVES = {"C": {"autoexec.bat": AUTOEXEC}, "D": {"data/big.txt": BIG}}
UNDO_TARGETS = ["C/autoexec.bat", "D/data/big.txt"]


class UndoScratch:
    """The drives as the run of UNDO_JOB left them, made afresh for each
    undo."""

    def __init__(self, morv):
        top = Scratch("undo", UNDO_JOB, UNDO_DRIVES, "C").make(UNDO_JOB)
        try:
            subprocess.run([morv, "job.fmt"], cwd=os.path.join(top, "C"),
                           env=self.env(top), capture_output=True, check=True)
            self.ran = file_tree(top, records=True)
        finally:
            shutil.rmtree(top)

    @staticmethod
    def env(top, **extra):
        return drive_env({"C": os.path.join(top, "C"), "D": os.path.join(top, "D")}, **extra)

    def undo(self, morv, top, **extra):
        return subprocess.run([morv, "--undo", "job.fmt"], cwd=os.path.join(top, "C"),
                              env=self.env(top, **extra), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)

    def run_undo(self, morv, **extra):
        """The undo on a fresh copy of what the run left, then an undo
        without faults: (the first's process, its files, the second's
        process, its files)."""
        top = tempfile.mkdtemp(prefix="morv-sweep-")
        try:
            for rel, data in self.ran.items():
                os.makedirs(os.path.dirname(os.path.join(top, rel)), exist_ok=True)
                with open(os.path.join(top, rel), "wb") as f:
                    f.write(data)
            first = self.undo(morv, top, **extra)
            files = file_tree(top, records=True)
            again = self.undo(morv, top)
            return first, files, again, file_tree(top, records=True)
        finally:
            shutil.rmtree(top)


def check_undo(scratch, clean, first, files, again, after, how, call):
    """Problems of one faulty or crashed undo, and of the undo after it."""
    problems = []
    record = "C/" + RUN_RECORD
    for rel in UNDO_TARGETS:
        if files.get(rel) not in (scratch.ran[rel], clean[rel]):
            problems.append("%s is neither as the run left it nor as before it" % rel)
        if after.get(rel) != clean[rel]:
            problems.append("%s is not back after the undo made again" % rel)
    for rel in scratch.ran:
        if rel.startswith("C/dos/backup/backup") and rel != record and files.get(rel) != scratch.ran[rel]:
            problems.append("backup copy %s changed" % rel)
    if files.get(record) not in (scratch.ran[record], clean[record]):
        problems.append("the record is neither the run's nor the undone one")
    if after.get(record) != clean[record]:
        problems.append("the record does not say undone after the undo made again")
    left = sorted(r for r in files if r.lower().endswith(("temp.ffp", ".$$$")))
    if how == "crash":
        return problems
    status = first.returncode
    if status == 0 and files != clean and not passed_over_on_purpose(call):
        problems.append("status 0 after a failed %s" % call)
    if status in (1, 2) and not first.stderr:
        problems.append("status %d without a report" % status)
    if status not in (0, 1, 2):
        problems.append("status %d" % status)
    if left and b"Rename Error!" not in first.stderr and not call.startswith("remove"):
        problems.append("left behind: %s" % left)
    if again.returncode not in (0, 1):
        problems.append("the undo made again ended with %d" % again.returncode)
    return problems


UNDO_NAME = "undo of a run"


def sweep_undo(morv, logdir, fitting):
    """(problems, calls swept) of the undo's reference."""
    scratch = UndoScratch(morv)
    log = os.path.join(logdir, "undo-calls")
    proc, clean, _, _ = scratch.run_undo(morv, MORV_FAULT_LOG=log)
    if proc.returncode != 0:
        return ["the clean undo ended with %d: %r" % (proc.returncode, proc.stderr)], 0
    with open(log) as f:
        log_lines = f.read().splitlines()
    problems = []
    for k, call in enumerate(log_lines, 1):
        for how in ("fail", "crash"):
            fault = "%d:%s" % (k, "crash" if how == "crash" else fitting[call.split()[0]])
            first, files, again, after = scratch.run_undo(morv, MORV_FAULT=fault)
            for p in check_undo(scratch, clean, first, files, again, after, how, call):
                problems.append("%s at call %d (%s): %s" % (how, k, call, p))
    return problems, len(log_lines)


def reference_id(name):
    """A reference run's name as a word: "read-only target" is read_only_target."""
    return "_".join("".join(c if c.isalnum() else " " for c in name).split())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("morv", nargs="?")
    parser.add_argument("--only", default="")
    parser.add_argument("--reference")
    parser.add_argument("--list", action="store_true")
    opts = parser.parse_args()
    if opts.list:
        for ref in REFERENCES:
            print(reference_id(ref[0]))
        print(reference_id(UNDO_NAME))
        return 0
    if not opts.morv:
        parser.error("the program to sweep is missing")
    if opts.reference and opts.reference not in [reference_id(ref[0]) for ref in REFERENCES] + \
            [reference_id(UNDO_NAME)]:
        parser.error("no reference run %r" % opts.reference)
    morv = os.path.abspath(opts.morv)
    fitting = fault_kinds(morv)
    tally = Tally(show_ok=True)
    runs = calls = faults = crashes = 0
    logdir = tempfile.mkdtemp(prefix="morv-sweep-log-")
    try:
        for name, fmt, drives, cwd in REFERENCES:
            if opts.only not in name or opts.reference not in (None, reference_id(name)):
                continue
            ref = Scratch(name, fmt, drives, cwd)
            log = os.path.join(logdir, "calls")
            clean = ref.run(morv, fmt, log=log)
            with open(log) as f:
                log_lines = f.read().splitlines()
            states = states_of(ref, morv)
            problems = []
            for k, call in enumerate(log_lines, 1):
                kind = call.split()[0]
                for how in ("fail", "crash"):
                    fault = "%d:%s" % (k, "crash" if how == "crash" else fitting[kind])
                    proc, files = ref.run(morv, fmt, fault=fault)
                    if how == "crash":
                        crashes += 1
                    else:
                        faults += 1
                    for p in check(ref, clean, states, proc, files, how, call):
                        problems.append("%s at call %d (%s): %s" % (how, k, call, p))
            runs += 1
            calls += len(log_lines)
            tally.record(name, problems, ": %d calls swept" % len(log_lines))
        if opts.only in UNDO_NAME and opts.reference in (None, reference_id(UNDO_NAME)):
            problems, swept = sweep_undo(morv, logdir, fitting)
            runs += 1
            calls += swept
            faults += swept
            crashes += swept
            tally.record(UNDO_NAME, problems, ": %d calls swept" % swept)
    finally:
        shutil.rmtree(logdir)
    print("%d runs x %d calls: %d faults injected, %d crashes simulated" % (runs, calls, faults, crashes))
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
