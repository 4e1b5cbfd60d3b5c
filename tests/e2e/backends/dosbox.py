"""MORV.EXE run in DOSBox, headless: each drive of the case becomes a mount.

DOSBox starts with no display and no sound, with a configuration and a HOME
of its own. A batch file on a harness drive of its own (a letter the case
does not use) runs MORV.EXE through ERRTO.COM, the helper built beside it
that puts the error stream in a file and writes the exit status to another;
the DOSBox shell redirects the output stream and the input. What DOS writes
as CR LF on the console streams is compared as the line feeds of the other
hosts. Two texts are the host's own and read as DOS gives them: the hint
after a failed drive check, which names the POSIX drive map (DOS gives
none), and the host file a preview's diff header names after a tab (on DOS
its fully qualified DOS name).

DOSBox shows files that DOS creates in capitals on the host. After the run,
every name that differs from a name of the case only by case gets the case's
spelling back, so that the files are compared name for name; a stray file
keeps its capitals and fails the case.
"""

import os
import re
import shutil
import subprocess
import tempfile

CONFIG = """\
[sdl]
fullscreen=false
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[dos]
xms=true
ems=false
umb=false
keyboardlayout=none
[serial]
serial1=disabled
serial2=disabled
[autoexec]
"""

TIMEOUT = 60  # seconds for one case; a start takes about one
# Z: is DOSBox's own drive, so a case cannot find it missing.
DOSBOX_DRIVE = "Z"
DOS_NAME = re.compile(r"^[A-Za-z0-9_$~!#%&@^'(){}-]{1,8}(\.[A-Za-z0-9_$~!#%&@^'(){}-]{1,3})?$")
# Words the DOS shell would take for a redirection or a pipe.
SHELL_SPECIAL = re.compile(r'[<>|"\s]')


def _entries(case):
    """(drive, relative path, entry) of every file named before and after."""
    drives = dict(case.drives)
    if case.fmt is not None:
        drives.setdefault("C", {})
        drives["C"] = dict(drives["C"], **{"job.fmt": case.fmt})
    for letter, files in list(drives.items()) + list(case.after.items()):
        for rel, entry in files.items():
            yield letter, rel, entry


def _drive_letters_named(case):
    """Every drive letter the format file or the arguments name."""
    text = (case.fmt or b"").decode("latin-1") + " ".join(case.args)
    return {m.upper() for m in re.findall(r"([A-Za-z]):", text)}


def _format_path_is_host_only(case):
    """Whether the one argument names the format file in a way only a host
    path can: with its exact case, through a drive prefix, or out of the
    start drive's directory. On DOS it is a DOS path like any other."""
    if len(case.args) != 1 or case.args[0].startswith("-") or case.args[0] == "/?":
        return False
    arg = case.args[0]
    if ":" in arg:
        return True
    parts = case.cwd.split("/")
    for name in arg.replace("\\", "/").split("/"):
        if name == "..":
            if len(parts) == 1:
                return True  # above the drive's root, where DOS stays put
            parts.pop()
        elif name not in ("", "."):
            parts.append(name)
    path = "/".join(parts)
    names = {letter + "/" + rel for letter, rel, _ in _entries(case)}
    return path not in names and path.lower() in {n.lower() for n in names}


def _harness_drive(case):
    used = set(case.drives) | set(case.after) | {"C"} | _drive_letters_named(case)
    for letter in "YXWVUTSRQP":
        if letter not in used:
            return letter
    return None


def skip_reason(case):
    # Imported here: the runner has put the case vocabulary on the path.
    from e2e import FIFO, SOCKET, Device, File, HardLink, Link
    if case.elsewhere and "DOS" not in case.needs:
        return ("a mount inside a drive: DOS cannot tell one, and a rename across it "
                "fails (dos_cases/replace_order.py)")
    if case.undo:
        return "the run record and --undo: MORV.EXE has no room for them (dos_cases/no_undo.py)"
    if case.programs:
        return "--report, --if-needed, --lock-wait: MORV.EXE has no room for them (dos_cases/no_undo.py)"
    for letter, rel, entry in _entries(case):
        if isinstance(entry, (Link, HardLink)):
            return "links: DOS has none"
        if entry is FIFO or entry is SOCKET:
            return "FIFOs and sockets: DOS has none"
        if isinstance(entry, Device):
            return "device nodes: DOS has its own devices (dos_cases/devices.py)"
        if isinstance(entry, File) and entry.mode is not None:
            if letter in case.after and rel in case.after[letter]:
                return "permission bits: DOS has none"
            if not entry.mode & 0o200:
                return "read-only under DOSBox: it ignores the host's bits"
            return "permission bits: DOS has none"
        if any(not DOS_NAME.match(name) for name in rel.split("/")):
            return "file name that is not a DOS 8.3 name"
    if case.modes or case.unprivileged:
        return "permission bits: DOS has none"
    if case.env:
        return "POSIX drive map: the case sets the environment"
    if (case.fmt or b"")[:2] in (b"\xff\xfe", b"\xfe\xff") and case.status != 1:
        return "UTF-16 format file: DOS refuses every one (dos_cases/utf16_format.py)"
    if case.fsize_limit is not None:
        return "file size limit: DOSBox has none"
    if case.as_limit is not None:
        return "address space limit: DOS has its 64 KB (dos_cases/memory.py)"
    if case.console is not None:
        return "failing console: DOSBox's shell redirects to files only"
    if case.cwd.split("/")[0] not in "ABCDEFGHIJKLMNOPQRSTUVWXYZ" or \
            not case.cwd.split("/")[0]:
        return "POSIX drive map: start directory outside the drives"
    if any(SHELL_SPECIAL.search(arg) or not arg for arg in case.args) or \
            any(arg.startswith("/") and arg != "/?" for arg in case.args):
        return "argument that a DOS command line cannot pass"
    if _format_path_is_host_only(case):
        return "POSIX drive map: the format file is named by a host path"
    if re.search(rb"(?m)^~[aAbB]", case.fmt or b"") and not {"A", "B"} & set(case.drives) \
            and "DOS" not in case.needs:
        return "drives A: and B: exist on DOS, with a disk in them or not"
    if DOSBOX_DRIVE in _drive_letters_named(case):
        return "drive Z: is DOSBox's own"
    if _harness_drive(case) is None:
        return "no drive letter left for the harness"
    return None


# The hint after a failed drive check names the variables of the POSIX
# drive map; DOS has its own drives and gives no hint.
DRIVE_HINT = re.compile(rb"morv: (drive .: of .* is not mapped; set MORV_DRIVE_. "
                        rb"to its directory|.* does not begin with a drive letter, "
                        rb"as in c:\\config\.sys)\n")


# A preview's file headers name the target's host file after a tab; on DOS
# that is its fully qualified DOS name, as C:\SUB\T.TXT.
HOST_FILE = re.compile(rb"(?m)^((?:\x1b\[1m)?(?:---|\+\+\+) [^\t\n]*\t)\{top\}/([A-Z])/([^\x1b\n]*)")


def _dos_name(match):
    return (match.group(1) + match.group(2) + b":\\"
            + match.group(3).replace(b"/", b"\\").upper())


def _as_on_dos(expected, actual, top):
    """The case's expected stream ({top} filled in) when actual is exactly
    that stream as DOS gives it, else actual as it came."""
    if expected is None:
        return actual
    on_dos = HOST_FILE.sub(_dos_name, DRIVE_HINT.sub(b"", expected))
    if actual == on_dos:
        return expected.replace(b"{top}", top.encode())
    return actual


def _dos_words(args):
    return " ".join(args)


def _case_spellings(case):
    """Folded path -> the spelling the case uses, for every path named."""
    spellings = {}
    for letter, rel, _ in _entries(case):
        parts = [letter] + rel.split("/")
        for i in range(2, len(parts) + 1):
            path = "/".join(parts[:i])
            spellings.setdefault(path.lower(), path)
    return spellings


def _restore_spelling(top, spellings):
    # A link to a directory elsewhere stands for a mount inside the drive.
    for dirpath, dirnames, filenames in os.walk(top, followlinks=True):
        for names in (dirnames, filenames):
            for i, name in enumerate(names):
                rel = os.path.relpath(os.path.join(dirpath, name), top)
                want = spellings.get(rel.lower())
                if want and want != rel:
                    os.rename(os.path.join(dirpath, name), os.path.join(top, want))
                    names[i] = os.path.basename(want)


def run(binary, case, top, env, cwd):
    tools = os.path.dirname(binary)
    harness = tempfile.mkdtemp(prefix="morv-dosbox-")
    try:
        h = _harness_drive(case)
        for name in ("MORV.EXE", "ERRTO.COM"):
            shutil.copy(os.path.join(tools, name), os.path.join(harness, name))
        with open(os.path.join(harness, "IN.TXT"), "wb") as f:
            f.write(case.stdin)
        err = "&1" if case.combined is not None else h + ":\\ERR.TXT"
        ctrl_c = "" if case.ctrl_c_at_write is None else "/C%d " % case.ctrl_c_at_write
        if case.critical_error_at_call is not None:
            ctrl_c += "/F%d " % case.critical_error_at_call
        start = os.path.relpath(cwd, top).split(os.sep)
        # DOSBox's LOADFIX, with no program named, holds that much memory
        # until DOSBox ends.
        held = "LOADFIX -%d > NUL\r\n" % case.dos_memory_held if case.dos_memory_held else ""
        with open(os.path.join(harness, "RUN.BAT"), "wb") as f:
            f.write(("@echo off\r\n%s:\r\ncd \\%s\r\n%s"
                     "%s:\\ERRTO.COM %s %s:\\RC.TXT %s%s:\\MORV.EXE %s > %s:\\OUT.TXT < %s:\\IN.TXT\r\n"
                     "cd > %s:\\CWD.TXT\r\n"
                     % (start[0], "\\".join(start[1:]), held, h, err, h, ctrl_c, h,
                        _dos_words(case.args), h, h, h)).encode("latin-1"))
        with open(os.path.join(harness, "dosbox.conf"), "w") as f:
            f.write(CONFIG)
        home = os.path.join(harness, "home")
        os.makedirs(home)
        mounts = []
        for key, root in sorted(env.items()):
            if key.startswith("MORV_DRIVE_") and os.path.isdir(root):
                cdrom = " -t cdrom" if key[-1] in case.read_only_drives else ""
                mounts += ["-c", "mount %s %s%s" % (key[-1].lower(), root, cdrom)]
        dosbox_env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy",
                          SDL_AUDIODRIVER="dummy")
        try:
            proc = subprocess.run(
                ["dosbox", "-conf", os.path.join(harness, "dosbox.conf")] + mounts
                + ["-c", "mount %s %s" % (h.lower(), harness), "-c", "%s:" % h,
                   "-c", "call %s:\\RUN.BAT" % h, "-c", "exit"],
                cwd=harness, env=dosbox_env, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return (b"", b"DOSBox did not end within %d seconds\n" % TIMEOUT, -1, None)
        _restore_spelling(top, _case_spellings(case))

        def caught(name):
            path = os.path.join(harness, name)
            if not os.path.exists(path):
                return None
            with open(path, "rb") as f:
                return f.read().replace(b"\r\n", b"\n")

        status_text = caught("RC.TXT")
        if status_text is None:
            return (b"", b"DOSBox did not run the case:\n" + proc.stdout, -1, None)
        status = int(status_text)
        out = caught("OUT.TXT") or b""
        # The shell goes on where the run started: a batch file's next
        # command finds the drive it left.
        ended_on = (caught("CWD.TXT") or b"?").strip()[:1].upper()
        if ended_on != start[0].upper().encode():
            wrong_drive = b"the run ended on drive %s:, not on %s:\n" % (
                ended_on, start[0].upper().encode())
            if case.combined is not None:
                return None, None, status, out + wrong_drive
            return out, (caught("ERR.TXT") or b"") + wrong_drive, status, None
        if case.combined is not None:
            return None, None, status, _as_on_dos(case.combined, out, top)
        return (_as_on_dos(case.stdout, out, top),
                _as_on_dos(case.stderr, caught("ERR.TXT") or b"", top), status, None)
    finally:
        shutil.rmtree(harness, ignore_errors=True)
