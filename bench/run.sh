#!/usr/bin/env bash
# The MORV benchmark in one command: builds morv and the two floors, then
# runs bench/bench.py. See bench/README.md.
#
#   bench/run.sh [BUILD_DIR] [--smoke]
#
# BUILD_DIR defaults to build (configured with Ninja if it is not yet).
# --smoke runs everything once at tiny sizes, to check that it works.
# Everything the benchmark writes lies in BUILD_DIR/bench: results.txt (the
# table) and pass_time.png (the plot) stay, the large inputs are removed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
shift || true
case $build in /*) ;; *) build=$PWD/$build ;; esac

missing=()
for tool in gnuplot:gnuplot-nox valgrind:valgrind perl:perl \
            cc:gcc python3:python3; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update </dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends \
    "${missing[@]}" </dev/null
fi

# MORV_BINARY names a morv already built (the smoke run in ctest does so).
morv=${MORV_BINARY:-}
if [ -z "$morv" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja
  cmake --build "$build" --target morv
  morv=$build/src/morv
fi

# BENCH_WORK=DIR puts everything in DIR/morv_bench instead (on a file
# system that shares blocks, say).
work=$build/bench
[ -z "${BENCH_WORK:-}" ] || work=$BENCH_WORK/morv_bench
rm -rf "$work"
mkdir -p "$work/floors"
for floor in byte_loop memchr_pass; do
  cc -O2 -o "$work/floors/$floor" "$root/bench/$floor.c" "$root/bench/floor.c"
done

python3 "$root/bench/bench.py" --morv "$morv" --floors "$work/floors" \
  --work "$work" "$@"
# Image drives, where the tools that make FAT images are there.
if command -v mkfs.fat >/dev/null || [ -x /sbin/mkfs.fat ]; then
  PATH=$PATH:/sbin:/usr/sbin python3 "$root/bench/image_bench.py" --morv "$morv" \
    --work "$work" "$@"
fi
