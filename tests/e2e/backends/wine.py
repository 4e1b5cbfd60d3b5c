"""morv.exe under Wine.

MORV_WINE_RUN names the script that runs a Windows program in the test
prefix (tests/wine/run.sh with its prefix), MORV_WINEPREFIX that prefix.
Each case directory top/X becomes drive X: through a link in the prefix's
dosdevices/, and Wine's own C:\\windows and C:\\users are linked into the
case's drive C (lay_out): the case sees them as its own entries, which
the run must leave as they are. Only one case at a time can use a
prefix's drives. A drive whose MORV_DRIVE_X names an image file (another
backend's, which runs this one) is named to morv.exe as Windows names the
file: on Wine's drive Z:.

Windows has no drive map, no permission bits beyond the read-only attribute
and no symbolic links that the cases can make: cases that need them are
skipped by a named reason.
"""

import os
import re
import subprocess

from backends.native import run_on_console
from e2e import SOCKET, Device, File, Link, crlf

# What Wine's drive C holds that a case's drive C borrows for the run.
SYSTEM_ENTRIES = ("windows", "users", "ProgramData", "Program Files",
                  "Program Files (x86)")
# Modes that Windows shows: the read-only attribute, or none; and 0o770,
# which Wine gives a file whose DACL lets only its owner and SYSTEM in (Wine
# keeps a DACL as the Unix mode, the group with the owner's rights).
WINDOWS_MODES = (None, 0o644, 0o444, 0o770)


def entries(case):
    for table in (case.drives, case.after):
        for files in table.values():
            for entry in files.values():
                yield entry


def skip_reason(case):
    if case.needs:
        return case.needs[0]
    if case.ctrl_c_at_write is not None:
        return "Ctrl-C as DOS finds it: DOSBox only"
    if case.critical_error_at_call is not None:
        return "a critical error as DOS meets it: DOSBox only"
    if case.read_only_drives:
        return "a drive mounted as a CD-ROM: DOSBox only"
    if case.modes or case.unprivileged:
        return "POSIX users and directory permissions"
    # Drives are the prefix's links; a start directory outside every drive
    # has no place on Windows.
    if (any(k.startswith("MORV_DRIVE_") for k in case.env)
            or case.cwd[:1] not in set(case.drives) | {"C"}):
        return "POSIX drive map"
    if any(isinstance(e, Link) for e in entries(case)):
        return "symbolic links"
    if any(isinstance(e, File) and e.mode not in WINDOWS_MODES
           for e in entries(case)):
        return "POSIX permission bits"
    if case.fsize_limit is not None:
        return "POSIX file size limit"
    if case.as_limit is not None:
        return "POSIX address space limit"
    if any(e is SOCKET for e in entries(case)):
        return "Unix sockets"
    if any(isinstance(e, Device) for e in entries(case)):
        return "POSIX device nodes"
    return None


def drive_links(prefix):
    return os.path.join(prefix, "dosdevices")


def _point(link, target):
    """Makes link name target in one step."""
    tmp = link + ".new"
    if os.path.lexists(tmp):
        os.unlink(tmp)
    os.symlink(target, tmp)
    os.replace(tmp, link)


def map_drives(prefix, top):
    """Each directory top/X becomes drive X:; no other drive but Z: is left."""
    devices = drive_links(prefix)
    for name in os.listdir(devices):
        if len(name) == 2 and name[1] == ":" and name[0] not in "cz":
            os.unlink(os.path.join(devices, name))
    for letter in sorted(os.listdir(top)):
        if len(letter) == 1 and letter.isalpha():
            _point(os.path.join(devices, letter.lower() + ":"),
                   os.path.join(top, letter))


def unmap_drives(prefix):
    """Back to the prefix's own drive C."""
    devices = drive_links(prefix)
    for name in os.listdir(devices):
        if len(name) == 2 and name[1] == ":" and name[0] not in "cz":
            os.unlink(os.path.join(devices, name))
    _point(os.path.join(devices, "c:"), "../drive_c")


def borrow_system(prefix, drive_c):
    """Links Wine's own entries of drive C into drive_c; returns the links."""
    made = []
    for name in SYSTEM_ENTRIES:
        source = os.path.join(prefix, "drive_c", name)
        place = os.path.join(drive_c, name)
        if os.path.exists(source) and not os.path.lexists(place):
            os.symlink(source, place)
            made.append(place)
    return made


# The hint after a failed drive check names a MORV_DRIVE_X variable: a
# POSIX host's alone.
DRIVE_HINT = re.compile(rb"morv: (drive .: of .* is not mapped; set MORV_DRIVE_. to its"
                        rb" directory|.* does not begin with a drive letter, as in"
                        rb" c:\\config\.sys)\n")


def host_name(path):
    """A host path as a Windows program under Wine names it: on drive Z:."""
    return "Z:" + path.replace("/", "\\")


def images(env):
    """The host paths of the image files env's MORV_DRIVE_X name."""
    return {k: v for k, v in env.items() if k.startswith("MORV_DRIVE_") and os.path.isfile(v)}


def expected_text(text):
    """A case's expected output as Windows gives it: no drive hint, each
    host path {top}/C/a/b.txt written C:\\a\\b.txt, and every line feed
    written as CR LF, as the console, a file and a pipe all receive it."""
    text = DRIVE_HINT.sub(b"", text)
    text = re.sub(rb"\{top\}/([A-Z])((?:/[^\t\n/\x1b]+)*)",
                  lambda m: m.group(1) + b":" + (m.group(2).replace(b"/", b"\\") or b"\\"),
                  text)
    return crlf(text)


def lay_out(top):
    """Drive X: of the prefix is top/X for the case, and the case's drive C
    holds links to Wine's own C:\\windows and C:\\users."""
    prefix = os.environ["MORV_WINEPREFIX"]
    # The prefix is whole, and its server up, before its drive C is
    # anything else.
    subprocess.run([os.environ["MORV_WINE_RUN"], "--prepare"], check=True)
    borrowed = borrow_system(prefix, os.path.join(top, "C"))
    map_drives(prefix, top)

    def undo():
        unmap_drives(prefix)
        for place in borrowed:
            os.unlink(place)
    return undo


# Wine's own loader now and then fails its exit check after the program has
# ended, or fails to start the program at all, which then ends with a
# failure and not a word (morv always says why it fails): such a run says
# nothing about morv, and is made again.
WINE_LOADER_FAULT = b"Inconsistency detected by ld.so"


def wine_failed(case, result):
    stdout, stderr, status, combined = result
    if status == 127 and WINE_LOADER_FAULT in (stderr if stderr is not None else combined):
        return True
    silent = not (stdout or stderr or combined)
    return status != 0 and silent and case.console is None


def drive_state(top, env):
    """Bytes and mode of every file below top, not following links, and
    the bytes of every image env names as a drive."""
    state = {}
    for path in images(env).values():
        with open(path, "rb") as f:
            state[path] = f.read()
    for dirpath, dirnames, filenames in os.walk(top):
        for name in filenames:
            full = os.path.join(dirpath, name)
            st = os.lstat(full)
            if os.path.islink(full):
                state[full] = ("link", os.readlink(full))
            elif os.path.isfile(full):
                with open(full, "rb") as f:
                    state[full] = (st.st_mode, f.read())
        dirnames[:] = [d for d in dirnames
                       if not os.path.islink(os.path.join(dirpath, d))]
    return state


def run(binary, case, top, env, cwd):
    before = drive_state(top, env)
    for attempt in range(3):
        result = run_once(binary, case, top, env, cwd)
        if not wine_failed(case, result):
            return result
        # Only a run that left the drives as they were can be made again.
        if drive_state(top, env) != before:
            return result
    return result


def run_once(binary, case, top, env, cwd):
    # A drive that is a directory is the prefix's link; one that is an image
    # is the file as Windows names it.
    shown = {k: host_name(v) for k, v in images(env).items()}
    env = {k: v for k, v in env.items() if not k.startswith("MORV_DRIVE_")}
    env.update(shown)
    command = [os.environ["MORV_WINE_RUN"], binary] + case.args
    if case.console is not None:
        return run_on_console(case, command, cwd, env, 60)
    proc = subprocess.run(
        command, cwd=cwd, env=env, input=case.stdin, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT if case.combined is not None else subprocess.PIPE,
        timeout=60)
    if case.combined is not None:
        return None, None, proc.returncode, proc.stdout
    return proc.stdout, proc.stderr, proc.returncode, None
