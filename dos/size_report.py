#!/usr/bin/env python3
"""The size of MORV.EXE by part: how much of its 64 KB code segment, and of
its data, each part of the program takes.

usage: size_report.py --nm NM ELF OBJECT...

ELF is the linked program, each OBJECT one of the files it was linked from
(the program's own as LLVM bitcode, the run-time's as machine code). Every
function and every named datum of ELF is counted to the part whose sources
define it, by its name. What only one part makes counts to that part,
templates of the C++ library among it (the overlay's tree of names, the
preview's vectors); what several parts make, to the library when the name
is the library's (std::, __gnu_cxx::), else to the program. Code that the
optimiser inlined counts where it was inlined to, and the texts of the
messages, which have no names, to the data of no part.

Prints a line a part, then says, as a warning, when the code segment has
less than WARN_ROOM bytes left. Always exits 0 when it could read the
files: a budget to watch, not a limit (mz_exe.py fails the build past
64 KB).
"""

import argparse
import re
import subprocess
import sys

SEGMENT = 0x10000
WARN_ROOM = 4 * 1024

# Each part, by where its sources lie; the first that matches counts.
PARTS = [
    ("preview", re.compile(r"src/(preview|unified_diff)\.cc")),
    ("overlay", re.compile(r"src/host/overlay_host\.cc")),
    ("undo", re.compile(r"src/(undo|run_record|undo_left_out)\.cc")),
    ("library", re.compile(r"(^|/)runtime/cxx_(library|support)\.cc")),
    ("run-time", re.compile(r"(^|/)runtime/")),
    ("DOS host", re.compile(r"src/host/dos/")),
    ("program", re.compile(r"src/")),
]
LIBRARY_NAMES = re.compile(r"_ZN?K?St|_ZN?K?9__gnu_cxx|_ZT[VIS]N?St|__cxa")


def part_of_object(path):
    path = path.replace("\\", "/")
    for name, pattern in PARTS:
        if pattern.search(path):
            return name
    return "other"


def nm_lines(nm, path, *options):
    out = subprocess.run([nm, *options, path], check=True, capture_output=True,
                         text=True).stdout
    return out.splitlines()


def definitions(nm, objects):
    """Each name an object defines, with the parts that define it."""
    defined = {}
    for path in objects:
        part = part_of_object(path)
        for line in nm_lines(nm, path, "--defined-only"):
            fields = line.split()
            if len(fields) >= 3 and fields[1] not in "Uw":
                defined.setdefault(fields[2], set()).add(part)
    return defined


def part_of_symbol(name, defined):
    name = re.sub(r"(\.llvm)?\.\d+$", "", name)
    parts = defined.get(name, set())
    if len(parts) == 1:
        return next(iter(parts))
    # Made inline in more than one part: the C++ library's templates, or
    # the program's shared headers.
    if LIBRARY_NAMES.match(name):
        return "library"
    return "program" if parts else "other"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("elf")
    parser.add_argument("objects", nargs="+")
    opts = parser.parse_args()
    defined = definitions(opts.nm, opts.objects)

    marks = {}
    code, data, bss = {}, {}, {}
    for line in nm_lines(opts.nm, opts.elf, "-S"):
        fields = line.split()
        if len(fields) != 4:
            continue
        marks[fields[3]] = int(fields[0], 16)
        size, kind, name = int(fields[1], 16), fields[2], fields[3]
        if size == 0:
            continue
        table = code if kind in "tTwW" else bss if kind in "bB" else data
        part = part_of_symbol(name, defined)
        table[part] = table.get(part, 0) + size
    code_end = marks["__code_end"]
    data_end = marks["__data_end"]
    unnamed = data_end - sum(data.values())
    unsized = code_end - sum(code.values())

    names = [name for name, _ in PARTS]
    if "other" in code or "other" in data or "other" in bss:
        names.append("other")
    print("MORV.EXE by part (bytes): code, data, .bss")
    for name in names:
        print("  %-9s %6d %6d %6d" % (name, code.get(name, 0), data.get(name, 0),
                                         bss.get(name, 0)))
    print("  %-9s %6d %6d        (code without a size; texts and other data"
          " without a name)" % ("", unsized, unnamed))
    room = SEGMENT - code_end
    print("  code segment: %d bytes of 65536, %d left" % (code_end, room))
    if room < WARN_ROOM:
        print("warning: MORV.EXE's code segment has %d bytes left, less than %d"
              % (room, WARN_ROOM))
    return 0


if __name__ == "__main__":
    sys.exit(main())
