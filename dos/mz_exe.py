#!/usr/bin/env python3
"""Writes MORV.EXE: an MZ header before the flat small-model image.

usage: mz_exe.py --nm NM ELF IMAGE EXE

The image (objcopy -O binary of ELF) is the code segment, padded to a
paragraph, then the initialized data. The header needs no relocations:
SS is the data segment (DOS adds the load segment to it) and the start-up
code copies SS into DS and ES. The data segment is always a full 64 KB:
data, .bss, heap, stack. Fails when the code or the data is past 64 KB, or
when the heap would have less than MIN_HEAP bytes.
"""

import argparse
import struct
import subprocess
import sys

SEGMENT = 0x10000
PARAGRAPH = 16
MIN_HEAP = 16 * 1024


def symbols(nm, elf):
    found = {}
    out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            found[parts[2]] = int(parts[0], 16)
    return found


def paragraphs(n):
    return (n + PARAGRAPH - 1) // PARAGRAPH


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("elf")
    parser.add_argument("image")
    parser.add_argument("exe")
    opts = parser.parse_args()
    sym = symbols(opts.nm, opts.elf)
    with open(opts.image, "rb") as f:
        image = f.read()

    code = sym["__code_end"]
    data_load = sym["__data_load"]
    data_init = sym["__data_end"]
    bss_end = sym["__bss_end"]
    stack_top = sym["__stack_top"]
    heap_limit = stack_top - sym["__stack_size"]
    heap = heap_limit - bss_end
    problems = []
    if code > SEGMENT:
        problems.append("code is %d bytes, past the 64 KB of its segment" % code)
    if bss_end > SEGMENT or heap < MIN_HEAP:
        problems.append("data and .bss end at %d: the 64 KB data segment leaves "
                        "the heap %d bytes, less than %d" % (bss_end, heap, MIN_HEAP))
    if len(image) != data_load + data_init:
        problems.append("image is %d bytes, expected %d" % (len(image), data_load + data_init))
    if problems:
        for p in problems:
            print("mz_exe.py: " + p, file=sys.stderr)
        return 1

    header_paragraphs = 2
    size = header_paragraphs * PARAGRAPH + len(image)
    data_segment = data_load // PARAGRAPH
    min_alloc = SEGMENT // PARAGRAPH - paragraphs(data_init)
    header = struct.pack(
        "<2s13H",
        b"MZ",
        size % 512,                 # bytes in the last page
        (size + 511) // 512,        # pages
        0,                          # relocations
        header_paragraphs,
        min_alloc, min_alloc,       # extra paragraphs: the rest of 64 KB data
        data_segment, stack_top,    # SS:SP
        0,                          # checksum
        sym["_start"], 0,           # CS:IP
        0x1C,                       # relocation table (empty)
        0)                          # overlay
    header += b"\0" * (header_paragraphs * PARAGRAPH - len(header))
    with open(opts.exe, "wb") as f:
        f.write(header + image)
    print("MORV.EXE: %d bytes; code %d, data %d + .bss %d, heap %d, stack %d"
          % (size, code, data_init, bss_end - data_init, heap, sym["__stack_size"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
