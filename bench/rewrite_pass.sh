#!/usr/bin/env bash
# Times one rewrite pass of morv against a minimal streaming copy of the same
# bytes (bench/stream_copy.c), and reports morv's peak memory at two file
# sizes. See bench/README.md.
#
#   bench/rewrite_pass.sh [BUILD_DIR] [SIZE_MB]
#
# BUILD_DIR defaults to build (configured with Ninja if it is not yet),
# SIZE_MB to 200. RUNS (default 5) sets the timed runs per command.
# Everything the benchmark writes lies in BUILD_DIR/bench.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
size_mb=${2:-200}
runs=${RUNS:-5}
case $build in /*) ;; *) build=$root/$build ;; esac

# --- tools -------------------------------------------------------------
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
command -v cc >/dev/null || missing+=(gcc)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" --target morv
morv=$build/morv

work=$build/bench
rm -rf "$work"
mkdir -p "$work"
cc -O2 -o "$work/stream_copy" "$root/bench/stream_copy.c"

# --- scratch drives ----------------------------------------------------
# 78 characters and CR LF: 80 bytes a line, 12500 lines a megabyte.
line='The quick brown fox jumps over the lazy dog. 0123456789 ABCDEFGHIJKLMNOPQRSTUV'
line=${line:0:78}
make_drive() {  # make_drive DIR MEGABYTES
  mkdir -p "$1/dos"
  { yes "$line"$'\r' || true; } | head -n "$(($2 * 12500))" > "$1/BIG.TXT"
}
big=$work/drive_c
small_mb=$(( size_mb / 10 > 0 ? size_mb / 10 : 1 ))
make_drive "$big" "$size_mb"
make_drive "$work/small_c" "$small_mb"

# No edit line: the run loads the format file and makes the backup copy.
printf '~c:\\big.txt~\n#end\n' > "$work/none.fmt"
# One delete edit line that matches no line: one full rewrite pass more.
printf '~c:\\big.txt~\nno line of the file reads like this ^\n#end\n' > "$work/one.fmt"

run_morv() {  # run_morv DRIVE FORMAT
  (cd "$1" && MORV_DRIVE_C="$1" "$morv" "$2" > /dev/null)
}
run_morv "$big" "$work/one.fmt"
cmp -s "$big/BIG.TXT" "$big/dos/backup/backup0" \
  || { echo "the rewrite pass changed the file" >&2; exit 1; }

# --- timing ------------------------------------------------------------
csv=$work/times.csv
hyperfine --warmup 1 --runs "$runs" --prepare sync --export-csv "$csv" \
  -n stream_copy "'$work/stream_copy' '$big/BIG.TXT' '$work/copy.txt'" \
  -n morv_no_edit_line "cd '$big' && MORV_DRIVE_C='$big' '$morv' '$work/none.fmt'" \
  -n morv_one_edit_line "cd '$big' && MORV_DRIVE_C='$big' '$morv' '$work/one.fmt'"

mean() { awk -F, -v n="$1" '$1 == n { print $2 }' "$csv"; }
copy=$(mean stream_copy)
none=$(mean morv_no_edit_line)
one=$(mean morv_one_edit_line)

# --- peak memory -------------------------------------------------------
peak_kb() {  # peak_kb DRIVE
  (cd "$1" && MORV_DRIVE_C="$1" /usr/bin/time -v "$morv" "$work/one.fmt" 2>&1 > /dev/null) \
    | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
peak_small=$(peak_kb "$work/small_c")
peak_big=$(peak_kb "$big")

awk -v size="$size_mb" -v small="$small_mb" -v copy="$copy" -v none="$none" \
    -v one="$one" -v pbig="$peak_big" -v psmall="$peak_small" 'BEGIN {
  pass = one - none
  printf "\nTarget: %d MB of 80-byte CR LF lines, %s\n", size, "mean of the timed runs"
  printf "  stream copy (read, drop CR, write CR LF, fsync) %8.3f s\n", copy
  printf "  morv, no edit line (backup copy only)           %8.3f s\n", none
  printf "  morv, one edit line (backup + one pass)         %8.3f s\n", one
  printf "  one rewrite pass (difference of the two)        %8.3f s\n", pass
  printf "  ratio pass / stream copy                        %8.3f   (target <= 1.15)\n", pass / copy
  printf "  ratio whole one-line run / stream copy          %8.3f\n", one / copy
  printf "Peak memory of morv (one edit line): %d kB at %d MB, %d kB at %d MB\n",
         psmall, small, pbig, size
  exit (pass / copy <= 1.15) ? 0 : 3
}' || { echo "one rewrite pass is slower than 1.15 times the stream copy" >&2; status=1; }

rm -rf "$big" "$work/small_c" "$work/copy.txt"
exit "${status:-0}"
