"""The binary built for this host, run directly."""

import os
import resource
import signal
import subprocess
import tempfile

from e2e import UNPRIVILEGED, Device
from support import reachable_by, runnable_by


def as_unprivileged(case):
    """Whether the case's run drops root's rights."""
    return case.unprivileged and os.geteuid() == 0


def skip_reason(case):
    if case.ctrl_c_at_write is not None:
        return "Ctrl-C as DOS finds it: DOSBox only"
    if case.critical_error_at_call is not None:
        return "a critical error as DOS meets it: DOSBox only"
    if case.read_only_drives:
        return "a drive mounted as a CD-ROM: DOSBox only"
    if os.geteuid() != 0 and any(isinstance(entry, Device)
                                 for files in case.drives.values()
                                 for entry in files.values()):
        return "only root may make a device node"
    if case.as_limit is not None and os.environ.get("MORV_SANITIZED"):
        return "a sanitized binary reserves more address space than the limit"
    if as_unprivileged(case) and not reachable_by(UNPRIVILEGED, UNPRIVILEGED,
                                                  tempfile.gettempdir()):
        return ("the unprivileged user cannot reach the temporary folder %s, where its "
                "drives and its copy of the binary would be" % tempfile.gettempdir())
    return None


def console(case):
    """The file descriptor both output streams go to, for a case that does
    not read them; None otherwise."""
    if case.console == "closed pipe":
        reader, writer = os.pipe()
        os.close(reader)  # the reader has gone before the first write
        return writer
    if case.console in ("/dev/full", "stdout to /dev/full"):
        return os.open("/dev/full", os.O_WRONLY)
    assert case.console is None, case.console
    return None


def run_on_console(case, command, cwd, env, timeout, preexec_fn=None):
    """A run of command for a case whose output goes to its console:
    (stdout, stderr, status, None), the streams not read as b""."""
    output = console(case)
    alone = case.console == "stdout to /dev/full"
    try:
        # SIGPIPE is at its default in the run, as a shell leaves it.
        proc = subprocess.run(
            command, cwd=cwd, env=env, input=case.stdin, stdout=output,
            stderr=subprocess.PIPE if alone else output, preexec_fn=preexec_fn,
            timeout=timeout)
    finally:
        os.close(output)
    return b"", proc.stderr if alone else b"", proc.returncode, None


def run(binary, case, top, env, cwd):
    # A checkout the unprivileged user cannot enter (root's home, of mode
    # 0700) holds a binary that user cannot start: it runs a copy.
    if as_unprivileged(case):
        binary = runnable_by(UNPRIVILEGED, UNPRIVILEGED, binary)

    def limits():
        if case.fsize_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE,
                               (case.fsize_limit, case.fsize_limit))
        if case.as_limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (case.as_limit, case.as_limit))
        if as_unprivileged(case):
            os.setgroups([])
            os.setgid(UNPRIVILEGED)
            os.setuid(UNPRIVILEGED)

    if case.console is not None:
        return run_on_console(case, [binary] + case.args, cwd, env, 30, limits)

    combined = case.combined is not None
    proc = subprocess.run(
        [binary] + case.args, cwd=cwd, env=env, input=case.stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT if combined else subprocess.PIPE,
        preexec_fn=limits, timeout=30)
    if combined:
        return None, None, proc.returncode, proc.stdout
    return proc.stdout, proc.stderr, proc.returncode, None
