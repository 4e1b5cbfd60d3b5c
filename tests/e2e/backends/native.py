"""The binary built for this host, run directly."""

import resource
import signal
import subprocess


def skip_reason(case):
    return None


def run(binary, case, top, env, cwd):
    def limits():
        if case.fsize_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE,
                               (case.fsize_limit, case.fsize_limit))

    combined = case.combined is not None
    proc = subprocess.run(
        [binary] + case.args, cwd=cwd, env=env, input=case.stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT if combined else subprocess.PIPE,
        preexec_fn=limits, timeout=30)
    if combined:
        return None, None, proc.returncode, proc.stdout
    return proc.stdout, proc.stderr, proc.returncode, None
