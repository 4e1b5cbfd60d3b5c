#!/usr/bin/env python3
"""The help pages of morv.exe at a console under Wine.

usage: help_console_test.py MORV_EXE   (MORV_WINE_RUN set)

Wine gives a program started on a terminal a console of its own, which it
draws on that terminal; what reaches the terminal is Wine's drawing, not
the program's bytes, so the pages are looked for as text in it. At a
console the first two pages each wait for one key press: an arrow key (a
sequence of several bytes on the terminal) is one press, and the key is
not echoed.
"""

import os
import pty
import re
import select
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e import PAGE1, PAGE2, PAGE3  # noqa: E402
from tally import Tally  # noqa: E402

SETTLE = 3.0  # seconds for Wine to start and draw a page
KEY = b"|"  # in no page, so an echo would show
UP = b"\x1b[A"


def read_for(fd, seconds):
    out = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                out += os.read(fd, 65536)
            except OSError:
                break
    return out


def text_of(drawing):
    """The characters Wine drew, without its control sequences and line ends."""
    plain = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|[\r\n]", b"", drawing)
    return re.sub(rb" +", b" ", plain)


def first_words(page):
    return re.sub(rb"\s+", b" ", page.strip())[:40]


class Child:
    """The program's process; its exit status once it has ended."""

    def __init__(self, pid):
        self.pid, self.status = pid, None

    def alive(self):
        if self.status is None:
            done, code = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.status = os.waitstatus_to_exitcode(code)
        return self.status is None


def main():
    exe = os.path.abspath(sys.argv[1])
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(os.environ["MORV_WINE_RUN"], [os.environ["MORV_WINE_RUN"], exe])
    child = Child(pid)
    tally = Tally()
    try:
        seen = read_for(fd, SETTLE)
        tally.record("the first page waits for a key",
                     [] if child.alive() else ["the program ended without a key"])
        # An arrow key that counted as more than one press would end the help.
        os.write(fd, UP)
        seen += read_for(fd, SETTLE)
        tally.record("an arrow key is one key press",
                     [] if child.alive() else ["the arrow key ended the help"])
        os.write(fd, KEY)
        end = time.monotonic() + 30
        while child.alive() and time.monotonic() < end:
            seen += read_for(fd, 0.1)
        seen += read_for(fd, 0.2)
        tally.record("the second key ends the help with status 0",
                     [] if child.status == 0 else ["status %r" % child.status])
        text = text_of(seen)
        tally.record("every page is shown",
                     ["not shown: %r" % first_words(p) for p in (PAGE1, PAGE2, PAGE3)
                      if first_words(p) not in text])
        tally.record("the keys are not echoed",
                     ["echoed: %r" % KEY] if KEY in text else [])
    finally:
        if child.alive():
            os.kill(pid, 9)
            os.waitpid(pid, 0)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
