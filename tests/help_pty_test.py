#!/usr/bin/env python3
"""The help pages on a real terminal.

usage: help_pty_test.py PATH_TO_MORV

Runs morv without arguments under a pseudo-terminal: each page is cleared
and shown before the program waits, the key pressed is not echoed and needs
no Enter, and the terminal's mode is the same after the run (also after
Ctrl-C) as before it. Prints "N passed, M failed"; exits non-zero on any
failure. Every wait has a timeout, so it never hangs.
"""

import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "e2e")]
from e2e import PAGE1, PAGE2, PAGE3  # noqa: E402

CLEAR = b"\033[2J\033[H"
PROMPT1, PROMPT2 = b"\nPress any key..", b"\nPress any key..."
STEP_TIMEOUT = 10.0


def onlcr(text):
    """text as a terminal shows it: each line feed becomes CR LF."""
    return text.replace(b"\n", b"\r\n")


def differ(want, got):
    """Where two outputs part, for a failure message."""
    at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b),
              min(len(want), len(got)))
    return "from byte %d expected %r, got %r" % (at, want[at:at + 40], got[at:at + 40])


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


class Run:
    """morv started with its stdin and/or stdout on a fresh pty's slave."""

    def __init__(self, morv, stdin="pty", stdout="pty"):
        self.master, self.slave = os.openpty()
        self.mode_before = termios.tcgetattr(self.slave)
        self.seen = b""
        self.status = None
        pipe = os.pipe() if stdout == "pipe" else None
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                in_fd = self.slave if stdin == "pty" else os.open(os.devnull, os.O_RDONLY)
                out_fd = self.slave if pipe is None else pipe[1]
                os.dup2(in_fd, 0)
                os.dup2(out_fd, 1)
                os.dup2(out_fd, 2)
                os.execv(morv, [morv])
            finally:
                os._exit(127)
        if pipe is None:
            self.out = self.master
        else:
            os.close(pipe[1])
            self.out = pipe[0]

    def lflag(self):
        return termios.tcgetattr(self.slave)[3]

    def read_some(self, timeout):
        ready, _, _ = select.select([self.out], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.out, 4096)
        except OSError:
            return False
        self.seen += data
        return bool(data)

    def expect(self, text):
        """Waits until the output so far is exactly `text`."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while len(self.seen) < len(text) and time.monotonic() < deadline:
            self.read_some(0.1)
        check(self.seen == text, "on screen: " + differ(text, self.seen))
        # Nothing further may come before the key.
        self.read_some(0.2)
        check(self.seen == text, "output after the prompt: %r" % self.seen[len(text):])

    def waiting_for_key(self):
        """Waits until the program has put the terminal in its key mode."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline:
            check(self.poll() is None, "the program ended instead of waiting")
            if not self.lflag() & (termios.ECHO | termios.ICANON):
                return
            time.sleep(0.02)
        raise Failure("the program never turned off echo and line input")

    def key(self, byte):
        os.write(self.master, byte)

    def poll(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status

    def wait(self):
        deadline = time.monotonic() + STEP_TIMEOUT
        while self.poll() is None and time.monotonic() < deadline:
            self.read_some(0.05)
        check(self.status is not None, "the program did not end")
        while self.read_some(0.2):
            pass
        return self.status

    def close(self):
        if self.poll() is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        for fd in {self.master, self.slave, self.out}:
            os.close(fd)

    def mode_kept(self):
        before, after = self.mode_before, termios.tcgetattr(self.slave)
        check(before[3] & termios.ECHO and before[3] & termios.ICANON,
              "the pty did not start with echo and line input")
        check(after == before, "terminal mode: before %r, after %r" % (before, after))


def exited_ok(status):
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
          "exit: expected status 0, got wait status %#x" % status)


def test_three_pages(morv):
    run = Run(morv)
    try:
        run.expect(CLEAR + onlcr(PAGE1 + PROMPT1))
        run.waiting_for_key()
        run.key(b"k")
        page2 = run.seen + CLEAR + onlcr(PAGE2 + PROMPT2)
        run.expect(page2)
        run.waiting_for_key()
        run.key(b" ")
        exited_ok(run.wait())
        check(run.seen == page2 + CLEAR + onlcr(PAGE3),
              "after the last key: " + differ(page2 + CLEAR + onlcr(PAGE3), run.seen))
        run.mode_kept()
    finally:
        run.close()


def test_output_to_a_pipe_neither_clears_nor_waits(morv):
    # With the output in a pipe (a pager, a file) nobody sees the prompts:
    # the pages follow one another, though the input is a terminal.
    run = Run(morv, stdout="pipe")
    try:
        exited_ok(run.wait())
        want = PAGE1 + PROMPT1 + PAGE2 + PROMPT2 + PAGE3
        check(run.seen == want, "piped help: " + differ(want, run.seen))
        run.mode_kept()
    finally:
        run.close()


def test_an_arrow_key_is_one_key_press(morv):
    # The escape sequence of an arrow key, and keys typed ahead, end one
    # wait only: page 2 is still shown and waits for its own key.
    run = Run(morv)
    try:
        run.expect(CLEAR + onlcr(PAGE1 + PROMPT1))
        run.waiting_for_key()
        run.key(b"\x1b[A")
        page2 = run.seen + CLEAR + onlcr(PAGE2 + PROMPT2)
        run.expect(page2)
        run.waiting_for_key()
        run.key(b"q")
        exited_ok(run.wait())
        run.mode_kept()
    finally:
        run.close()


def test_input_pipe_left_open(morv):
    # Input from a pipe that stays open (sleep 8 | morv) is never read.
    proc = subprocess.Popen([morv], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + STEP_TIMEOUT
        while proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        check(proc.poll() == 0, "help waited on an open input pipe")
        want = PAGE1 + PROMPT1 + PAGE2 + PROMPT2 + PAGE3
        got = proc.stdout.read()
        check(got == want, "help into a pipe: " + differ(want, got))
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.stdin.close()
        proc.wait()


def interrupted(morv, how):
    run = Run(morv)
    try:
        run.expect(CLEAR + onlcr(PAGE1 + PROMPT1))
        run.waiting_for_key()
        how(run)
        status = run.wait()
        check((os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT)
              or (os.WIFEXITED(status) and os.WEXITSTATUS(status) != 0),
              "after SIGINT: wait status %#x" % status)
        want = CLEAR + onlcr(PAGE1 + PROMPT1)
        check(run.seen == want, "after SIGINT: " + differ(want, run.seen))
        run.mode_kept()
    finally:
        run.close()


def test_sigint_while_waiting(morv):
    interrupted(morv, lambda run: os.kill(run.pid, signal.SIGINT))


def test_ctrl_c_typed_while_waiting(morv):
    interrupted(morv, lambda run: run.key(b"\x03"))


def test_stdin_from_dev_null(morv):
    run = Run(morv, stdin="null")
    try:
        exited_ok(run.wait())
        want = (CLEAR + onlcr(PAGE1 + PROMPT1) + CLEAR + onlcr(PAGE2 + PROMPT2)
                + CLEAR + onlcr(PAGE3))
        check(run.seen == want, "help with no input: " + differ(want, run.seen))
        run.mode_kept()
    finally:
        run.close()


TESTS = [test_three_pages, test_output_to_a_pipe_neither_clears_nor_waits,
         test_an_arrow_key_is_one_key_press, test_input_pipe_left_open,
         test_sigint_while_waiting, test_ctrl_c_typed_while_waiting,
         test_stdin_from_dev_null]


def main():
    if len(sys.argv) != 2:
        print("usage: help_pty_test.py PATH_TO_MORV")
        return 2
    morv = os.path.abspath(sys.argv[1])

    def too_slow(signum, frame):
        raise Failure("timed out")

    signal.signal(signal.SIGALRM, too_slow)
    passed = failed = 0
    for test in TESTS:
        signal.alarm(60)
        try:
            test(morv)
            passed += 1
        except Failure as e:
            failed += 1
            print("FAIL %s: %s" % (test.__name__, e))
        finally:
            signal.alarm(0)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
