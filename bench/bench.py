#!/usr/bin/env python3
"""The MORV benchmark: morv side by side with the two floors of a rewrite
pass, cp, sed -i and perl -pi, on inputs generated from a fixed seed.

    bench/bench.py --morv MORV --floors DIR --work DIR [--smoke]

bench/run.sh builds what this needs and calls it; see bench/README.md.
Every timed command starts from a fresh copy of its input, synced to disk
first. Rounds are interleaved: each round runs every command once, so a
slow spell of the machine touches all of them alike. The table gives the
median of the rounds and their spread (the slowest less the fastest).
"""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

SEED = 1983

# --- inputs ------------------------------------------------------------

WORDS = ("dos windows mouse cdrom sound net temp path prompt himem emm386 "
         "setver ansi smartdrv keyb country display mode share doskey "
         "buffers files stacks shell lastdrive fcbs break numlock menu "
         "driver board cache config autoexec comspec blaster").split()

# Lines the edit lines look for; each stands once in every MARK_EVERY lines.
MARKS = ("DEVICE=C:\\MOUSE\\MOUSE.SYS", "FILES=30", "LASTDRIVE=E",
         "PROMPT $P$G", "BREAK=ON", "SET BLASTER=A220 I5 D1")
MARK_EVERY = 5000


def config_line(rng):
    w = lambda: rng.choice(WORDS)
    n = rng.randrange(1000)
    kind = rng.randrange(8)
    if kind == 0:
        return "SET %s%d=C:\\%s\\%s" % (w().upper(), n, w().upper(), w())
    if kind == 1:
        return "DEVICE=C:\\%s\\%s.SYS" % (w().upper(), w().upper())
    if kind == 2:
        return "DEVICEHIGH=C:\\DOS\\%s.SYS /%s:%d" % (w().upper(), w()[0], n)
    if kind == 3:
        return "REM %s %s %s %s" % (w(), w(), w(), w())
    if kind == 4:
        return "LH C:\\%s\\%s.COM /%d" % (w().upper(), w().upper(), n)
    if kind == 5:
        return "  %s=%d,%d" % (w().upper(), n, rng.randrange(64))
    if kind == 6:
        return "%s %s c:\\%s" % (w(), w(), w())
    return ""


def generate_lines(path, size, rng, eol):
    """size bytes (at least) of config-like lines with eol line ends."""
    written = 0
    with open(path, "w", newline="") as f:
        count = 0
        chunk = []
        while written < size:
            count += 1
            line = (MARKS[(count // MARK_EVERY) % len(MARKS)]
                    if count % MARK_EVERY == 0 else config_line(rng)) + eol
            chunk.append(line)
            written += len(line)
            if len(chunk) == 10000:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))


def generate_long_lines(path, size, rng):
    """size bytes of CR LF lines from 64 KiB to 1 MiB long."""
    with open(path, "wb") as f:
        written = 0
        letters = b"abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ=\\"
        pool = bytes(rng.choice(letters) for _ in range(1 << 20))
        while written < size:
            n = rng.randrange(64 << 10, 1 << 20)
            f.write(pool[:n] + b"\r\n")
            written += n + 2


def generate_last_line(path, size):
    """A short line, then one of size bytes without a line feed: a block's
    every edit line sees it whole."""
    with open(path, "wb") as f:
        f.write(b"first\r\n" + b"x" * size)


def repeat_file(src, dst, times):
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        for _ in range(times):
            f.write(data)


def cut_lines(src, dst, size):
    """The whole lines of src that fit in size bytes."""
    with open(src, "rb") as f:
        data = f.read(size)
    with open(dst, "wb") as f:
        f.write(data[:data.rfind(b"\n") + 1])


# --- edit lines and their sed and perl counterparts ----------------------

# One edit line of each kind, with the sed expression and perl program that
# make the same edit on CR LF text (blanks at both ends ignored, letters in
# any case). Each finds what it looks for where the generated input has it.
EDITS = [
    ("delete", "device=c:\\mouse\\mouse.sys ^",
     r"/^ *device=c:\\mouse\\mouse\.sys *\r\?$/Id",
     r"print unless /^ *device=c:\\mouse\\mouse\.sys *\r?$/i"),
    ("replace", "files=30 ^ FILES=40",
     r"s/^ *files=30 *\r\?$/FILES=40\r/I",
     r"s/^ *files=30 *\r?$/FILES=40\r/i; print"),
    ("partial", "@@lastdrive= ^ LASTDRIVE=Z",
     r"s/^ *lastdrive=.*$/LASTDRIVE=Z\r/I",
     r"s/^ *lastdrive=.*$/LASTDRIVE=Z\r/i; print"),
    # Finds no line to replace, so the line goes in after each anchor.
    ("replace_or_insert", "stacks=9,256 ^ STACKS=9,256 ^ break=on",
     r"s/^ *stacks=9,256 *\r\?$/STACKS=9,256\r/I;/^ *break=on *\r\?$/Ia STACKS=9,256\r",
     r'print; print "STACKS=9,256\r\n" if /^ *break=on *\r?$/i'),
    # Finds no line to replace, so the line goes last.
    ("replace_or_append", "@@keyboard= ^ KEYBOARD=US ^ @",
     r"s/^ *keyboard=.*$/KEYBOARD=US\r/I;$a KEYBOARD=US\r",
     r'print; print "KEYBOARD=US\r\n" if eof'),
    ("insert", "^ set temp=c:\\temp ^ prompt $p$g",
     r"/^ *prompt \$p\$g *\r\?$/Ia set temp=c:\\temp\r",
     r'print; print "set temp=c:\\temp\r\n" if /^ *prompt \$p\$g *\r?$/i'),
]


def block_edits():
    """The 29-edit-line block: every kind, some finding lines, some not,
    and the sed expression of each."""
    rng = random.Random(SEED + 29)
    edits = []
    for i in range(29):
        kind = i % 6
        word = rng.choice(WORDS)
        if kind == 0:
            edits.append(("%s%d.com ^" % (word, i),
                          r"/^ *%s%d\.com *\r\?$/Id" % (word, i)))
        elif kind == 1:
            edits.append(("files=30 ^ FILES=%d" % (30 + i),
                          r"s/^ *files=30 *\r\?$/FILES=%d\r/I" % (30 + i)))
        elif kind == 2:
            edits.append(("@@set %s%d= ^ SET %s%d=X" % (word, i, word.upper(), i),
                          r"s/^ *set %s%d=.*$/SET %s%d=X\r/I"
                          % (word, i, word.upper(), i)))
        elif kind == 3:
            edits.append(("%s=%d ^ %s=%d ^ break=on" % (word, i, word, i),
                          r"s/^ *%s=%d *\r\?$/%s=%d\r/I;/^ *break=on *\r\?$/Ia %s=%d\r"
                          % (word, i, word, i, word, i)))
        elif kind == 4:
            edits.append(("@@%s%d= ^ %s%d=1 ^ @" % (word, i, word, i),
                          r"s/^ *%s%d=.*$/%s%d=1\r/I;$a %s%d=1\r"
                          % (word, i, word, i, word, i)))
        else:
            edits.append(("^ rem %s %d ^ prompt $p$g" % (word, i),
                          r"/^ *prompt \$p\$g *\r\?$/Ia rem %s %d\r" % (word, i)))
    return edits


def format_file(path, edit_lines):
    with open(path, "w", newline="") as f:
        f.write("~c:\\target.txt~\n")
        for line in edit_lines:
            f.write(line + "\n")
        f.write("#end\n")


# --- running -----------------------------------------------------------

class Drive:
    """A scratch drive C whose TARGET.TXT is restored before each run."""

    def __init__(self, top, name):
        self.root = os.path.join(top, name)
        os.makedirs(os.path.join(self.root, "dos"), exist_ok=True)
        self.target = os.path.join(self.root, "TARGET.TXT")

    def restore(self, source):
        shutil.copyfile(source, self.target)
        os.sync()


def run_timed(argv, cwd, env):
    """Wall seconds of one command run."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    _, status = os.waitpid(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read()
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit("benchmark command failed (%d): %s\n%s"
                 % (proc.returncode, " ".join(argv), err.decode(errors="replace")))
    return elapsed


def peak_kb(argv, cwd, env):
    """Peak resident kB of one command run, measured by GNU time: a child
    of this script would count the script's own memory from before its
    exec."""
    out = os.path.join(cwd, "..", "peak_kb")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + argv, cwd=cwd, env=env,
                   stdout=subprocess.DEVNULL, check=True)
    with open(out) as f:
        return int(f.read().split()[-1])


class Bench:
    def __init__(self, args):
        self.morv = args.morv
        self.floors = args.floors
        self.work = args.work
        self.drive = Drive(self.work, "drive_c")
        self.env = dict(os.environ, MORV_DRIVE_C=self.drive.root, LC_ALL="C")
        self.fmt_dir = os.path.join(self.work, "formats")
        os.makedirs(self.fmt_dir, exist_ok=True)

    def fmt(self, name, edit_lines):
        path = os.path.join(self.fmt_dir, name + ".fmt")
        format_file(path, edit_lines)
        return path

    def morv_cmd(self, name, edit_lines):
        return [self.morv, self.fmt(name, edit_lines)]

    def commands(self):
        """name -> argv; the target is TARGET.TXT on the scratch drive."""
        t = self.drive.target
        cmds = {
            "floor_byte_loop": [os.path.join(self.floors, "byte_loop"), t],
            "floor_memchr": [os.path.join(self.floors, "memchr_pass"), t],
            # The least a whole run of one edit line can do: its durable
            # backup copy, then the memchr pass.
            "floor_copy_memchr": [os.path.join(self.floors, "memchr_pass"), "--copy",
                                  os.path.join(self.drive.root, "dos", "BACKUP0"), t],
            "cp": ["cp", t, os.path.join(self.drive.root, "COPY.TXT")],
            "morv_backup_only": self.morv_cmd("none", []),
        }
        for kind, edit, sed, perl in EDITS:
            cmds["morv_" + kind] = self.morv_cmd(kind, [edit])
            cmds["sed_" + kind] = ["sed", "-i", sed, t]
            cmds["perl_" + kind] = ["perl", "-ni", "-e", perl, t]
        block = block_edits()
        cmds["morv_block29"] = self.morv_cmd("block29", [e for e, _ in block])
        script = os.path.join(self.fmt_dir, "block29.sed")
        with open(script, "w") as f:
            f.write("".join(s + "\n" for _, s in block))
        cmds["sed_block29"] = ["sed", "-i", "-f", script, t]
        return cmds

    def measure(self, source, names, rounds):
        """name -> list of seconds, rounds interleaved."""
        cmds = self.commands()
        results = {n: [] for n in names}
        for _ in range(rounds):
            for n in names:
                self.drive.restore(source)
                results[n].append(run_timed(cmds[n], self.drive.root, self.env))
        return results

    def peak(self, source, name):
        self.drive.restore(source)
        return peak_kb(self.commands()[name], self.drive.root, self.env)

    def outputs_agree(self, source):
        """Which sed and perl edits leave the bytes morv leaves."""
        cmds = self.commands()
        agree = {}
        for kind, *_ in EDITS:
            self.drive.restore(source)
            run_timed(cmds["morv_" + kind], self.drive.root, self.env)
            with open(self.drive.target, "rb") as f:
                expected = f.read()
            for tool in ("sed", "perl"):
                self.drive.restore(source)
                run_timed(cmds[tool + "_" + kind], self.drive.root, self.env)
                with open(self.drive.target, "rb") as f:
                    agree[tool + "_" + kind] = f.read() == expected
        return agree

    def callgrind(self, source, names):
        """name -> instructions executed, and the profile files."""
        cmds = self.commands()
        counts = {}
        for n in names:
            self.drive.restore(source)
            out = os.path.join(self.work, "callgrind.%s.out" % n)
            subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out]
                           + cmds[n], cwd=self.drive.root, env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True)
            with open(out) as f:
                m = re.search(r"^summary:\s+(\d+)", f.read(), re.M)
            counts[n] = int(m.group(1))
        return counts


def median(samples):
    return statistics.median(samples)


def spread(samples):
    return max(samples) - min(samples)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morv", required=True)
    ap.add_argument("--floors", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--smoke", action="store_true",
                    help="tiny sizes and one round: checks the benchmark runs")
    args = ap.parse_args()

    smoke = args.smoke
    mb = 1 << 20
    main_mb = int(os.environ.get("MAIN_MB", 1 if smoke else 100))
    plot_mbs = [1, 4] if smoke else [int(x) for x in
                                     os.environ.get("PLOT_MB", "1,10,100").split(",")]
    big_mb = int(os.environ.get("BIG_MB", 2 if smoke else 1024))
    cg_mb = int(os.environ.get("CALLGRIND_MB", 1 if smoke else 10))
    rounds = int(os.environ.get("ROUNDS", 1 if smoke else 5))

    bench = Bench(args)
    inputs = os.path.join(args.work, "inputs")
    os.makedirs(inputs, exist_ok=True)
    rng = random.Random(SEED)
    gen_mb = max([main_mb, cg_mb] + plot_mbs)
    print("generating inputs (seed %d) ..." % SEED, flush=True)
    crlf_all = os.path.join(inputs, "crlf_all.txt")
    lf_all = os.path.join(inputs, "lf_all.txt")
    generate_lines(crlf_all, gen_mb * mb, rng, "\r\n")
    generate_lines(lf_all, main_mb * mb, random.Random(SEED), "\n")
    src = {}
    for size in set([main_mb, cg_mb, 1] + plot_mbs):
        src[size] = os.path.join(inputs, "crlf_%dmb.txt" % size)
        cut_lines(crlf_all, src[size], size * mb)
    small = os.path.join(inputs, "crlf_1mb.txt")
    big = os.path.join(inputs, "crlf_big.txt")
    repeat_file(small, big, big_mb)
    long_lines = os.path.join(inputs, "long_lines.txt")
    generate_long_lines(long_lines, main_mb * mb, rng)
    last_mb = max(1, main_mb // 5)
    last_line = os.path.join(inputs, "last_line.txt")
    generate_last_line(last_line, last_mb * mb)

    cmds = bench.commands()
    singles = ["floor_byte_loop", "floor_memchr", "floor_copy_memchr", "cp",
               "morv_backup_only"]
    for kind, *_ in EDITS:
        singles += ["morv_" + kind, "sed_" + kind, "perl_" + kind]

    report = []
    say = lambda text="": (print(text, flush=True), report.append(text))

    print("measuring %d MB CR LF, %d rounds ..." % (main_mb, rounds), flush=True)
    crlf = bench.measure(src[main_mb], singles + ["morv_block29", "sed_block29"], rounds)
    print("measuring %d MB LF ..." % main_mb, flush=True)
    lf = bench.measure(lf_all, ["floor_memchr", "morv_backup_only", "morv_delete",
                                "sed_delete"], rounds)
    print("measuring %d MB of long lines ..." % main_mb, flush=True)
    longs = bench.measure(long_lines, ["floor_memchr", "morv_backup_only",
                                       "morv_delete", "sed_delete"], rounds)
    plot_names = ["floor_byte_loop", "floor_memchr", "morv_backup_only",
                  "morv_delete", "sed_delete"]
    by_size = {}
    for size in plot_mbs:
        print("measuring %d MB for the plot ..." % size, flush=True)
        by_size[size] = bench.measure(src[size], plot_names, rounds)
    print("peak memory ...", flush=True)
    rss_small = bench.peak(small, "morv_delete")
    rss_big = bench.peak(big, "morv_delete")
    rss_long = bench.peak(long_lines, "morv_delete")
    rss_last = bench.peak(last_line, "morv_delete")
    rss_last_block = bench.peak(last_line, "morv_block29")
    agree = bench.outputs_agree(src[1])
    print("callgrind on %d MB ..." % cg_mb, flush=True)
    cg_names = ["floor_byte_loop", "floor_memchr", "morv_backup_only",
                "morv_delete", "morv_replace", "morv_insert"]
    counts = bench.callgrind(src[cg_mb], cg_names)

    floor = median(crlf["floor_memchr"])
    backup = median(crlf["morv_backup_only"])
    say("MORV benchmark: %d MB of config-like CR LF lines (seed %d), median of %d "
        "interleaved rounds" % (main_mb, SEED, rounds))
    say("'pass' is the run less morv_backup_only (loading the format file, the "
        "synced backup copy and the run's record).")
    say()
    say("%-26s %9s %8s %9s %9s %9s %9s %6s" % (
        "command", "median s", "spread", "/memchr", "pass s", "pass/mchr", "sed/this",
        "same"))
    for n in singles + ["morv_block29", "sed_block29"]:
        m = median(crlf[n])
        line = "%-26s %9.3f %8.3f %9.2f" % (n, m, spread(crlf[n]), m / floor)
        if n.startswith("morv_") and n != "morv_backup_only":
            line += " %9.3f %9.2f" % (m - backup, (m - backup) / floor)
        else:
            line += " %9s %9s" % ("", "")
        sed_name = "sed_" + n[5:]
        line += " %9.2f" % (median(crlf[sed_name]) / m) if (
            n.startswith("morv_") and sed_name in crlf) else " %9s" % ""
        if n in agree:
            line += " %6s" % ("yes" if agree[n] else "no")
        say(line)
    say()
    say("LF input, %d MB:" % main_mb)
    lf_floor = median(lf["floor_memchr"])
    for n in lf:
        say("  %-24s %9.3f %8.3f  /memchr %5.2f" % (n, median(lf[n]), spread(lf[n]),
                                                    median(lf[n]) / lf_floor))
    say("Long lines (64 KiB to 1 MiB), %d MB:" % main_mb)
    long_floor = median(longs["floor_memchr"])
    for n in longs:
        say("  %-24s %9.3f %8.3f  /memchr %5.2f" % (n, median(longs[n]),
                                                    spread(longs[n]),
                                                    median(longs[n]) / long_floor))
    say()
    say("Callgrind, instructions on %d MB CR LF:" % cg_mb)
    base = counts["floor_memchr"]
    for n in cg_names:
        say("  %-24s %14d  /memchr %5.2f" % (n, counts[n], counts[n] / base))
    for n in ("morv_delete", "morv_replace", "morv_insert"):
        net = counts[n] - counts["morv_backup_only"]
        say("  %-24s %14d  /memchr %5.2f" % (n[5:] + " pass", net, net / base))
    say()
    say("Peak RSS of morv_delete: %d kB at 1 MB, %d kB at %d MB (%+d kB), "
        "%d kB with long lines" % (rss_small, rss_big, big_mb, rss_big - rss_small,
                                   rss_long))
    say("Peak RSS over a %d MB last line without a line feed: %d kB for one edit "
        "line, %d kB for the 29-line block" % (last_mb, rss_last, rss_last_block))
    say()
    say("Goals:")
    pass_ir = counts["morv_delete"] - counts["morv_backup_only"]
    goal = lambda ok, text: say("  [%s] %s" % ("met" if ok else "MISSED", text))
    run_t = median(crlf["morv_delete"])
    goal(run_t <= 1.25 * floor,
         "a whole run of one edit line (delete) <= 1.25x the memchr floor's wall time: "
         "%.2fx (the backup copy and the record %.2fx)" % (run_t / floor, backup / floor))
    copy_floor = median(crlf["floor_copy_memchr"])
    goal(run_t <= 1.1 * copy_floor,
         "a whole run of one edit line (delete) <= 1.1x the floor of the same work "
         "(a durable copy by the kernel, then the memchr pass): %.2fx" % (run_t / copy_floor))
    goal(pass_ir <= 1.5 * base,
         "one pass <= 1.5x the memchr floor's instructions: %.2fx" % (pass_ir / base))
    pass_t = median(crlf["morv_delete"]) - backup
    goal(pass_t <= 1.1 * floor,
         "one pass <= 1.1x the memchr floor's wall time: %.2fx" % (pass_t / floor))
    worst = min(median(crlf["sed_" + k]) / median(crlf["morv_" + k]) for k, *_ in EDITS)
    goal(worst >= 2.5, "every single edit line >= 2.5x faster than sed -i (whole run): "
         "worst %.2fx" % worst)
    block = median(crlf["morv_block29"])
    goal(block - backup <= 3 * floor,
         "29-line block <= 3x one memchr floor pass: %.1fx (%.1fx with the backup)"
         % ((block - backup) / floor, block / floor))
    goal(median(crlf["sed_block29"]) / block >= 3,
         "29-line block >= 3x faster than sed's 29 expressions: %.2fx"
         % (median(crlf["sed_block29"]) / block))
    goal(rss_big - rss_small <= 1024,
         "peak RSS at %d MB within 1 MB of 1 MB: %+d kB" % (big_mb, rss_big - rss_small))
    goal(rss_last_block <= 4 * last_mb * 1024,
         "29-line block over a %d MB last line holds <= 4x the line: %.1fx"
         % (last_mb, rss_last_block / (last_mb * 1024)))

    disagree = sorted(n for n, same in agree.items() if not same)
    if disagree:
        say()
        say("The sed or perl edit leaves other bytes than morv's: " + ", ".join(disagree))

    with open(os.path.join(args.work, "results.txt"), "w") as f:
        f.write("\n".join(report) + "\n")
    plot(args.work, by_size, plot_names)
    print("\nwritten: %s and %s" % (os.path.join(args.work, "results.txt"),
                                    os.path.join(args.work, "pass_time.png")))
    for p in (crlf_all, lf_all, big, long_lines, last_line):
        os.remove(p)
    shutil.rmtree(bench.drive.root)
    # The smoke run checks that the benchmark works, its equivalent edits
    # included; speed goals are for people to read, never a failure.
    return 1 if smoke and disagree else 0


def plot(work, by_size, names):
    data = os.path.join(work, "pass_time.dat")
    columns = names + ["morv_delete_pass"]
    with open(data, "w") as f:
        f.write("# MB " + " ".join(columns) + "\n")
        for size in sorted(by_size):
            row = {n: median(by_size[size][n]) for n in names}
            row["morv_delete_pass"] = row["morv_delete"] - row["morv_backup_only"]
            f.write("%d %s\n" % (size, " ".join("%.6f" % row[n] for n in columns)))
    script = ["set terminal pngcairo size 900,600" if has_cairo() else
              "set terminal png size 900,600",
              "set output '%s'" % os.path.join(work, "pass_time.png"),
              "set title 'One rewrite pass against size (CR LF input, median)'",
              "set xlabel 'target size (MB)'", "set ylabel 'seconds'",
              "set termoption noenhanced",
              "set logscale xy", "set key left top", "set grid"]
    plots = ["'%s' using 1:%d with linespoints title '%s'" % (data, i + 2, n)
             for i, n in enumerate(columns)]
    script.append("plot " + ", ".join(plots))
    subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True, check=True)


def has_cairo():
    out = subprocess.run(["gnuplot", "-e", "set terminal"], capture_output=True,
                         text=True)
    return "pngcairo" in out.stdout + out.stderr


if __name__ == "__main__":
    sys.exit(main())
