#!/usr/bin/env python3
"""Writes the fuzz seed corpus from the end-to-end case tables.

For each case with a format file and a file on drive C that one of its
header lines names, one seed is written: the format file with that header
naming c:\\a.txt (a second named file becomes c:\\b.txt, a third the
read-only c:\\r.txt), a zero byte, and the first named file's bytes. That
is the input of fuzz_run; fuzz_loader reads the same seeds as format files.

    make_corpus.py [--limit N] [--max-len BYTES] OUTDIR [TABLE.py ...]

Without tables, every tests/e2e/cases/*.py is read. --limit keeps at most N
seeds, taken from the tables in turn; seeds longer than --max-len (default
4096, the fuzzers' -max_len) are left out. A table that does not
import, or a case that does not have the expected shape, is skipped with a
warning: the tables keep changing.
"""

import argparse
import glob
import hashlib
import importlib.util
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(os.path.dirname(HERE), "tests", "e2e")
HARNESS_NAMES = [b"c:\\a.txt", b"c:\\b.txt", b"c:\\r.txt"]


def warn(text):
    print("make_corpus: " + text, file=sys.stderr)


def load_cases(path):
    sys.path.insert(0, E2E)
    try:
        name = "corpus_" + os.path.splitext(os.path.basename(path))[0]
        found = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        return list(getattr(module, "CASES", []))
    except Exception as e:  # a table being edited may not import
        warn("skipping %s: %s" % (path, e))
        return []
    finally:
        sys.path.remove(E2E)


def file_bytes(entry):
    """The bytes of a plain file entry (bytes or e2e.File), else None."""
    if isinstance(entry, (bytes, bytearray)):
        return bytes(entry)
    data = getattr(entry, "data", None)
    return bytes(data) if isinstance(data, (bytes, bytearray)) else None


def drive_c_key(path, cwd_is_root):
    """A header path as a key of drive C's files ('dir\\name', lower case),
    or None when it is on another drive or relative to elsewhere."""
    p = path.lower().replace(b"/", b"\\")
    if p[:2] == b"c:":
        p = p[2:]
    elif len(p) >= 2 and p[1:2] == b":":
        return None
    if not p.startswith(b"\\") and not cwd_is_root:
        return None
    names = [n for n in p.split(b"\\") if n and n != b"."]
    return b"\\".join(names) if names and b".." not in names else None


HEADER = re.compile(rb"^~(.*)~(\r?\n)", re.M)


def seed_of(case):
    fmt = getattr(case, "fmt", None)
    drives = getattr(case, "drives", None)
    if not isinstance(fmt, (bytes, bytearray)) or not isinstance(drives, dict):
        return None
    files = {}
    for rel, entry in (drives.get("C") or {}).items():
        data = file_bytes(entry)
        if isinstance(rel, str) and data is not None:
            files[rel.encode().lower().replace(b"/", b"\\")] = data
    cwd_is_root = getattr(case, "cwd", "C") in ("C", "C/")
    renamed = {}  # key of a drive C file -> harness name
    target = None

    def rename(match):
        nonlocal target
        key = drive_c_key(match.group(1), cwd_is_root)
        if key not in files:
            return match.group(0)
        if key not in renamed:
            if len(renamed) == len(HARNESS_NAMES):
                return match.group(0)
            renamed[key] = HARNESS_NAMES[len(renamed)]
            if target is None:
                target = files[key]
        return b"~" + renamed[key] + b"~" + match.group(2)

    seed_fmt = HEADER.sub(rename, bytes(fmt))
    if target is None:
        return None
    return seed_fmt + b"\0" + target


def slug(text):
    return re.sub(r"[^a-z0-9]+", "_", str(text).lower()).strip("_")[:40] or "case"


def seeds_of_table(table, max_len, seen):
    """[(file name, seed)] of one table, new seeds only."""
    table_name = os.path.splitext(os.path.basename(table))[0]
    seeds = []
    for case in load_cases(table):
        try:
            seed = seed_of(case)
        except Exception as e:  # a case of an unexpected shape
            warn("skipping a case of %s: %s" % (table_name, e))
            continue
        if seed is None or len(seed) > max_len:
            continue
        digest = hashlib.sha1(seed).hexdigest()
        if digest in seen:
            continue
        seen.add(digest)
        name = "%s-%s-%s" % (table_name, slug(getattr(case, "name", "")), digest[:8])
        seeds.append((name, seed))
    return seeds


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the fuzz seed corpus.")
    parser.add_argument("--limit", type=int, default=None)
    parser.add_argument("--max-len", type=int, default=4096)
    parser.add_argument("outdir")
    parser.add_argument("tables", nargs="*")
    opts = parser.parse_args(argv[1:])
    tables = opts.tables or sorted(glob.glob(os.path.join(E2E, "cases", "*.py")))
    seen = set()
    per_table = [seeds_of_table(t, opts.max_len, seen) for t in tables]
    # Take the tables in turn, so that a limit keeps some of each.
    chosen = []
    for i in range(max((len(s) for s in per_table), default=0)):
        chosen += [s[i] for s in per_table if i < len(s)]
    if opts.limit is not None:
        chosen = chosen[:opts.limit]
    os.makedirs(opts.outdir, exist_ok=True)
    for name, seed in chosen:
        with open(os.path.join(opts.outdir, name), "wb") as f:
            f.write(seed)
    print("make_corpus: %d seeds written to %s" % (len(chosen), opts.outdir))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
