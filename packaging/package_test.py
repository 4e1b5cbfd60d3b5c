#!/usr/bin/env python3
"""Builds the Debian package from a build directory and checks it as a user
would meet it.

usage: package_test.py BUILD_DIR

- `cpack -G DEB` makes one .deb, with its dependencies computed, the
  package fields filled in, and exactly the files a user needs;
- lintian finds no error in it;
- extracted into a scratch root (dpkg -x), its morv prints the banner for
  --version and its manual page renders with man -l without a warning;
- `cmake --install` puts the binary and the manual page under a prefix.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from tally import Tally  # noqa: E402

BANNER = (b"\nMorvane V1.2b - Copyright (c) the MORV developers.\n"
          b"                    Free to use and share; no warranty.\n\n")
# (mode and owner as dpkg-deb -c shows them, path)
CONTENTS = {
    ("-rwxr-xr-x", "root/root", "./usr/bin/morv"),
    ("-rw-r--r--", "root/root", "./usr/share/man/man1/morv.1.gz"),
    ("-rw-r--r--", "root/root", "./usr/share/doc/morv/copyright"),
    ("-rw-r--r--", "root/root", "./usr/share/doc/morv/changelog.gz"),
}


def run(*args, **kw):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=300, **kw)


def failed(what, proc):
    return ["%s: status %d\n%s%s" % (what, proc.returncode, proc.stdout.decode(errors="replace"),
                                       proc.stderr.decode(errors="replace"))]


def check_fields(deb):
    problems = []
    fields = {}
    for name in ("Package", "Version", "Section", "Priority", "Maintainer", "Depends",
                 "Description"):
        fields[name] = run("dpkg-deb", "-f", deb, name).stdout.decode().strip()
        if not fields[name]:
            problems.append("no %s field" % name)
    if fields["Package"] != "morv":
        problems.append("Package is %r" % fields["Package"])
    # Computed from the binary: the C and C++ runtimes at least.
    for library in ("libc6", "libstdc++6"):
        if library not in fields["Depends"]:
            problems.append("Depends %r lacks %s" % (fields["Depends"], library))
    if "\n" not in fields["Description"]:
        problems.append("the description has no long text")
    return problems


def check_contents(deb):
    listing = run("dpkg-deb", "-c", deb).stdout.decode().splitlines()
    found = set()
    for line in listing:
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        if not mode.startswith("d"):
            found.add((mode, owner, path))
        elif mode != "drwxr-xr-x" or owner != "root/root":
            found.add((mode, owner, path))
    problems = ["unexpected in the package: %s %s %s" % e for e in sorted(found - CONTENTS)]
    problems += ["missing from the package: %s %s %s" % e for e in sorted(CONTENTS - found)]
    return problems


def check_installed(root, binary, page):
    problems = []
    proc = run(os.path.join(root, binary), "--version")
    if (proc.stdout, proc.stderr, proc.returncode) != (BANNER, b"", 0):
        problems += failed("morv --version", proc)
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    proc = run("man", "--warnings", "-l", os.path.join(root, page), env=env)
    if proc.returncode != 0 or proc.stderr or b"morv - apply one batch" not in proc.stdout:
        problems += failed("man -l", proc)
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="morv-package-")
    tally = Tally(show_ok=True)
    try:
        proc = run("cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                   "-B", scratch, cwd=build)
        debs = glob.glob(os.path.join(scratch, "*.deb"))
        if proc.returncode != 0 or len(debs) != 1:
            tally.record("cpack makes one package", failed("cpack", proc))
            return tally.close()
        deb = debs[0]
        tally.record("package fields", check_fields(deb))
        tally.record("package contents", check_contents(deb))

        proc = run("lintian", "--fail-on", "error", deb)
        tally.record("lintian finds no error", failed("lintian", proc) if proc.returncode else [])

        root = os.path.join(scratch, "root")
        proc = run("dpkg", "-x", deb, root)
        tally.record("installed from the package",
                     failed("dpkg -x", proc) if proc.returncode else
                     check_installed(root, "usr/bin/morv", "usr/share/man/man1/morv.1.gz"))

        prefix = os.path.join(scratch, "prefix")
        proc = run("cmake", "--install", build, "--prefix", prefix)
        tally.record("installed by cmake --install",
                     failed("cmake --install", proc) if proc.returncode else
                     check_installed(prefix, "bin/morv", "share/man/man1/morv.1.gz"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
