#!/usr/bin/env python3
"""Builds the Windows download from a Windows build directory and checks it.

usage: windows_zip_test.py BUILD_DIR VERSION OBJDUMP

- `cpack -G ZIP` makes morv-VERSION-win64.zip, and once more the same bytes;
- it holds one folder morv-VERSION-win64 with exactly morv.exe, README.txt
  (README.md with CR LF line ends), LICENSE.txt and LICENSE-dtl.txt (the
  licence and the notice of the dtl library, whose code the diff follows,
  both with CR LF line ends);
- its morv.exe is stripped and carries its version resource and its
  manifest (long paths, no code page of its own).
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests"))
from tally import Tally  # noqa: E402


def run(*args, **kw):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=300, **kw)


def make_zip(build, out, name):
    proc = run("cpack", "-G", "ZIP", "--config", os.path.join(build, "CPackConfig.cmake"),
               "-B", out, cwd=build)
    found = sorted(n for n in os.listdir(out) if n.endswith(".zip")) if os.path.isdir(out) else []
    if proc.returncode != 0 or found != [name]:
        return None, ["cpack -G ZIP made %r (status %d)\n%s%s" % (
            found, proc.returncode, proc.stdout.decode(errors="replace"),
            proc.stderr.decode(errors="replace"))]
    return os.path.join(out, name), []


def check_contents(archive, top):
    problems = []
    with zipfile.ZipFile(archive) as z:
        files = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
    expected = {top + "/" + n
                for n in ("morv.exe", "README.txt", "LICENSE.txt", "LICENSE-dtl.txt")}
    if set(files) != expected:
        return ["the zip holds %s" % sorted(files)]
    for name, source in (("README.txt", "README.md"), ("LICENSE.txt", "LICENSE"),
                         ("LICENSE-dtl.txt", "packaging/dtl-notice.txt")):
        with open(os.path.join(SOURCE, source), "rb") as f:
            if files[top + "/" + name] != f.read().replace(b"\n", b"\r\n"):
                problems.append("%s is not %s with CR LF line ends" % (name, source))
    return problems


def utf16(text):
    return text.encode("utf-16-le")


def check_binary(exe, objdump, version):
    problems = []
    proc = run(objdump, "-h", exe)
    if proc.returncode != 0:
        return ["%s -h: status %d" % (objdump, proc.returncode)]
    sections = [line.split()[1] for line in proc.stdout.decode().splitlines()
                if line.strip()[:1].isdigit()]
    if ".rsrc" not in sections:
        problems.append("no resource section (sections: %s)" % sections)
    debug = [s for s in sections if s.startswith(".debug")]
    if debug:
        problems.append("not stripped: %s" % debug)
    with open(exe, "rb") as f:
        data = f.read()
    # The version resource's strings are UTF-16, key then value.
    for key, value in (("FileVersion", version), ("ProductVersion", version),
                       ("ProductName", "MORV"), ("OriginalFilename", "morv.exe")):
        if utf16(key) + b"\0\0" not in data or utf16(value) + b"\0\0" not in data:
            problems.append("the version resource lacks %s %s" % (key, value))
    if b"<ws2:longPathAware>true</ws2:longPathAware>" not in data:
        problems.append("the manifest is missing or does not ask for long paths")
    if b"activeCodePage" in data:
        problems.append("the manifest sets a code page")
    return problems


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    build, version, objdump = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    top = "morv-%s-win64" % version
    scratch = tempfile.mkdtemp(prefix="morv-windows-zip-")
    tally = Tally(show_ok=True)
    try:
        archive, problems = make_zip(build, os.path.join(scratch, "first"), top + ".zip")
        if not archive:
            tally.record("cpack makes the zip", problems)
            return tally.close()
        again, problems = make_zip(build, os.path.join(scratch, "second"), top + ".zip")
        if again and not filecmp.cmp(archive, again, shallow=False):
            problems = ["two runs of cpack made different zips"]
        tally.record("the zip is the same bytes every time", problems)
        tally.record("the zip's contents", check_contents(archive, top))
        with zipfile.ZipFile(archive) as z:
            z.extract(top + "/morv.exe", scratch)
        tally.record("morv.exe: stripped, version resource, manifest",
                     check_binary(os.path.join(scratch, top, "morv.exe"), objdump, version))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
