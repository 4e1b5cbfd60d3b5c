#!/bin/sh
# Builds the fuzz harnesses with clang and libFuzzer and runs each one.
#
#   fuzz/run.sh [BUILD_DIR]        (default build-fuzz, relative to the repo)
#
# FUZZ_SECONDS (default 60) is each fuzzer's time, FUZZ_JOBS (default 1)
# how many processes each one runs in. The fuzzers start from a copy of
# fuzz/corpus in BUILD_DIR/fuzz-corpus/<fuzzer> (fuzz/corpus itself is
# never written) and use fuzz/dict. A finding fails the script; its input
# is in BUILD_DIR/fuzz-findings/<fuzzer>: copy it to fuzz/regressions.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
case $build in /*) ;; *) build=$repo/$build ;; esac
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DMORV_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
fuzzers="fuzz_loader fuzz_run fuzz_block"
ninja -C "$build" $fuzzers

failed=0
summary=""
for fuzzer in $fuzzers; do
  corpus=$build/fuzz-corpus/$fuzzer
  findings=$build/fuzz-findings/$fuzzer
  log=$build/fuzz-$fuzzer.log
  mkdir -p "$corpus" "$findings"
  cp "$repo"/fuzz/corpus/* "$corpus"/
  echo "== $fuzzer: $seconds s"
  status=0
  (cd "$findings" && "$build/fuzz/$fuzzer" -max_total_time="$seconds" \
     -max_len=4096 -dict="$repo/fuzz/dict" -print_final_stats=1 \
     -jobs="$jobs" -workers="$jobs" -artifact_prefix="$findings/" \
     "$corpus") >"$log" 2>&1 || status=$?
  tail -n 12 "$log"
  if [ "$jobs" -gt 1 ]; then
    execs=$(cat "$findings"/fuzz-*.log 2>/dev/null |
            sed -n 's/^stat::number_of_executed_units: *//p' |
            awk '{ n += $1 } END { print n + 0 }')
  else
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  fi
  summary="$summary$fuzzer: ${execs:-?} execs
"
  found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' \
          -o -name 'timeout-*' -o -name 'oom-*' \) 2>/dev/null)
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    failed=$((failed + 1))
    echo "!! $fuzzer found a problem (status $status); log: $log"
    for f in $found; do echo "!! input: $f"; done
  fi
done

printf '%s' "$summary"
echo "fuzz: $(($(echo $fuzzers | wc -w) - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
