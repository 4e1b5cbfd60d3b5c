#!/usr/bin/env python3
"""Builds the Debian package from a build directory and checks it as a user
and a packager would meet it.

usage: package_test.py BUILD_DIR VERSION

- `cpack -G DEB` makes one .deb, with its dependencies computed, the
  package fields filled in, and exactly the files a user needs: the
  binary, the manual page, the copyright file, the changelog, README.md,
  format.md and the examples;
- lintian --pedantic has nothing to say about it;
- its maintainer, in the control file and the changelog, is whoever builds
  it (DEBFULLNAME and DEBEMAIL: the project has no address yet), and no
  file in it names a stand-in address (example.org and the like);
- extracted into a scratch root (dpkg -x), its morv prints the banner for
  --version, its manual page renders with man -l without a warning, with
  the version and the release's date in its footer;
- a second build of the same sources from scratch, in another directory
  (with the same generator: Make and Ninja start the compiler in different
  directories, which the debug information and so the build ID record),
  makes the same bytes;
- `cmake --install` puts the binary and the manual page under a prefix.
"""

import filecmp
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests"))
from tally import Tally  # noqa: E402

# Who builds the package here, in a domain kept for tests (RFC 2606).
BUILDER = {"DEBFULLNAME": "MORV package test", "DEBEMAIL": "package-test@morv.test"}
MAINTAINER = "MORV package test <package-test@morv.test>"
STAND_INS = re.compile(rb"@example\.(org|com|net)\b|\bexample\.(org|com|net)/")
BANNER = (b"\nMorvane V1.2b - Copyright (c) the MORV developers.\n"
          b"                    Free to use and share; no warranty.\n\n")
DOC = "./usr/share/doc/morv/"
# (mode and owner as dpkg-deb -c shows them, path), the examples aside
FILES = {
    ("-rwxr-xr-x", "root/root", "./usr/bin/morv"),
    ("-rw-r--r--", "root/root", "./usr/share/man/man1/morv.1.gz"),
    ("-rw-r--r--", "root/root", "./usr/share/lintian/overrides/morv"),
    ("-rw-r--r--", "root/root", DOC + "copyright"),
    ("-rw-r--r--", "root/root", DOC + "changelog.gz"),
    ("-rw-r--r--", "root/root", DOC + "README.md"),
    ("-rw-r--r--", "root/root", DOC + "format.md"),
}
# The package's documents, as they are in the source tree.
SAME_AS_SOURCE = {DOC + "README.md": "README.md", DOC + "format.md": "docs/format.md",
                  DOC + "copyright": "packaging/copyright"}


def expected_files():
    """FILES, and every file of the example drive and the gallery."""
    files = set(FILES)
    for top in ("drive_c", "gallery"):
        for parent, _dirs, names in os.walk(os.path.join(SOURCE, "examples", top)):
            for name in names:
                relative = os.path.relpath(os.path.join(parent, name),
                                           os.path.join(SOURCE, "examples"))
                files.add(("-rw-r--r--", "root/root", DOC + "examples/" + relative))
    return files


def run(*args, **kw):
    kw.setdefault("timeout", 600)
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, **kw)


def failed(what, proc):
    return ["%s: status %d\n%s%s" % (what, proc.returncode, proc.stdout.decode(errors="replace"),
                                       proc.stderr.decode(errors="replace"))]


def build_deb(build, out):
    """The .deb that cpack makes in OUT from BUILD, or (None, problems)."""
    proc = run("cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
               "-B", out, cwd=build)
    debs = glob.glob(os.path.join(out, "*.deb"))
    if proc.returncode != 0 or len(debs) != 1:
        return None, failed("cpack", proc)
    return debs[0], []


def check_fields(deb, version):
    problems = []
    fields = {}
    for name in ("Package", "Version", "Section", "Priority", "Maintainer", "Depends",
                 "Description"):
        fields[name] = run("dpkg-deb", "-f", deb, name).stdout.decode().strip()
        if not fields[name]:
            problems.append("no %s field" % name)
    if (fields["Package"], fields["Version"]) != ("morv", version):
        problems.append("Package %r, Version %r" % (fields["Package"], fields["Version"]))
    # Computed from the binary: the C and C++ runtimes at least.
    for library in ("libc6", "libstdc++6"):
        if library not in fields["Depends"]:
            problems.append("Depends %r lacks %s" % (fields["Depends"], library))
    if "\n" not in fields["Description"]:
        problems.append("the description has no long text")
    if fields["Maintainer"] != MAINTAINER:
        problems.append("Maintainer %r, not the builder %r" % (fields["Maintainer"], MAINTAINER))
    return problems


def check_no_stand_ins(root):
    """The builder signs the changelog, and no file names a stand-in
    address."""
    problems = []
    proc = run("gzip", "-dc", os.path.join(root, DOC[2:], "changelog.gz"))
    if (" -- %s  " % MAINTAINER).encode() not in proc.stdout:
        problems.append("the changelog is not signed by %r: %r" % (MAINTAINER, proc.stdout))
    for parent, _dirs, names in os.walk(root):
        for name in names:
            with open(os.path.join(parent, name), "rb") as f:
                found = STAND_INS.search(f.read())
            if found:
                problems.append("%s names %r" % (os.path.relpath(os.path.join(parent, name), root),
                                                 found.group(0).decode()))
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
    expected = expected_files()
    problems = ["unexpected in the package: %s %s %s" % e for e in sorted(found - expected)]
    problems += ["missing from the package: %s %s %s" % e for e in sorted(expected - found)]
    return problems


def check_lintian(deb, scratch):
    """Every tag lintian --pedantic shows, information ones included."""
    # lintian leaves a cache file behind in TMPDIR: the scratch one goes.
    proc = run("lintian", "--pedantic", "--display-info", deb,
               env=dict(os.environ, TMPDIR=scratch))
    tags = [line for line in proc.stdout.decode(errors="replace").splitlines()
            if re.match(r"[EWIPXO]: ", line)]
    if proc.returncode != 0 or tags:
        return failed("lintian --pedantic --display-info", proc)
    return []


def check_installed(root, binary, page, version):
    problems = []
    proc = run(os.path.join(root, binary), "--version")
    if (proc.stdout, proc.stderr, proc.returncode) != (BANNER, b"", 0):
        problems += failed("morv --version", proc)
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    proc = run("man", "--warnings", "-l", os.path.join(root, page), env=env)
    text = proc.stdout.decode(errors="replace")
    if proc.returncode != 0 or proc.stderr or "morv - apply one batch" not in text:
        return problems + failed("man -l", proc)
    footer = text.rstrip().splitlines()[-1].split()
    if footer[:2] != ["MORV", version] or footer[-1] != "morv(1)":
        problems.append("the page's footer is %r" % " ".join(footer))
    return problems


def check_footer_date(root, page, build):
    """The page's date is the release's (the build's stamp), not today."""
    with open(os.path.join(build, "release-stamp")) as f:
        epoch = int(f.read().split()[1])
    date = time.strftime("%Y-%m-%d", time.gmtime(epoch))
    proc = run("sh", "-c", 'gzip -dc "$1" | grep "^\\.TH"', "sh", os.path.join(root, page))
    if ('"%s"' % date) not in proc.stdout.decode():
        return ["the page's date line is %r, not %s" % (proc.stdout.decode().strip(), date)]
    return []


def check_same_as_source(root):
    problems = []
    for installed, source in SAME_AS_SOURCE.items():
        if not filecmp.cmp(os.path.join(root, installed), os.path.join(SOURCE, source),
                           shallow=False):
            problems.append("%s differs from %s" % (installed, source))
    return problems


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def rebuilt_deb(build, scratch):
    """The .deb of a second build from scratch, or (None, problems)."""
    second = os.path.join(scratch, "second build")
    generator = cache_value(build, "CMAKE_GENERATOR")
    proc = run("cmake", "-S", SOURCE, "-B", second, "-G", generator, "-DBUILD_TESTING=OFF",
               "-DCMAKE_BUILD_TYPE=" + cache_value(build, "CMAKE_BUILD_TYPE"))
    if proc.returncode != 0:
        return None, failed("cmake (second build)", proc)
    proc = run("cmake", "--build", second, "--parallel", str(os.cpu_count() or 2))
    if proc.returncode != 0:
        return None, failed("cmake --build (second build, %s)" % generator, proc)
    return build_deb(second, os.path.join(scratch, "second"))


def differences(deb, other, scratch):
    """The files in which two packages differ."""
    roots = []
    for name, package in (("first-x", deb), ("second-x", other)):
        roots.append(os.path.join(scratch, name))
        run("dpkg-deb", "-R", package, roots[-1])
    found = []
    for parent, _dirs, names in os.walk(roots[0]):
        for name in names:
            path = os.path.join(parent, name)
            twin = os.path.join(roots[1], os.path.relpath(path, roots[0]))
            if not os.path.exists(twin) or not filecmp.cmp(path, twin, shallow=False):
                found.append(os.path.relpath(path, roots[0]))
    return found or ["the archives differ, their files do not"]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    for name in ("NAME", "EMAIL"):
        os.environ.pop(name, None)
    os.environ.update(BUILDER)
    scratch = tempfile.mkdtemp(prefix="morv-package-")
    tally = Tally(show_ok=True)
    try:
        deb, problems = build_deb(build, os.path.join(scratch, "first"))
        if not deb:
            tally.record("cpack makes one package", problems)
            return tally.close()
        tally.record("package fields", check_fields(deb, version))
        tally.record("package contents", check_contents(deb))
        tally.record("lintian --pedantic says nothing", check_lintian(deb, scratch))

        root = os.path.join(scratch, "root")
        page = "usr/share/man/man1/morv.1.gz"
        proc = run("dpkg", "-x", deb, root)
        if proc.returncode:
            tally.record("installed from the package", failed("dpkg -x", proc))
        else:
            tally.record("installed from the package",
                         check_installed(root, "usr/bin/morv", page, version)
                         + check_footer_date(root, page, build) + check_same_as_source(root))
            tally.record("signed by its builder, no stand-in address", check_no_stand_ins(root))

        other, problems = rebuilt_deb(build, scratch)
        if other and not filecmp.cmp(deb, other, shallow=False):
            problems = ["the packages differ in: " + ", ".join(differences(deb, other, scratch))]
        tally.record("a second build makes the same package", problems)

        prefix = os.path.join(scratch, "prefix")
        proc = run("cmake", "--install", build, "--prefix", prefix)
        tally.record("installed by cmake --install",
                     failed("cmake --install", proc) if proc.returncode else
                     check_installed(prefix, "bin/morv", "share/man/man1/morv.1.gz", version))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
