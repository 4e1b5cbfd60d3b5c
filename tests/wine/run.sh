#!/bin/sh
# Runs a Windows program under Wine, headless and quiet, in a prefix of its
# own that is made on first use and then shared by every test:
#   run.sh PREFIX PROGRAM.exe [ARGS...]
#   run.sh PREFIX --prepare     (only makes the prefix whole and its server
#                               ready, as a test does before it maps drive C)
#   run.sh PREFIX --once-more-if-silent PROGRAM.exe [ARGS...]
#                               (for unit test programs, which always say
#                               something: a run that failed without a word
#                               was Wine failing to start it, and is made once
#                               more; the streams are kept until it ends)
# Standard streams, the exit status and the working directory pass through.
set -eu
prefix=$1
shift
once_more=
if [ "$1" = --once-more-if-silent ]; then
  once_more=1
  shift
fi

# Only Windows programs: Wine would run a program of this machine too, and
# lose its exit status, so that a test registered the wrong way would pass.
case $1 in
  *.exe | *.EXE | --prepare) ;;
  *) echo "run.sh: not a Windows program: $1" >&2; exit 125 ;;
esac

WINEPREFIX=$prefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
# Wine names host files in the locale's character set, and sets the prefix's
# code pages from the locale: one locale that can name any file (a fresh
# Debian has none set, and POSIX cannot hold a non-ASCII name), the same on
# every machine.
LC_ALL=C.UTF-8
export LC_ALL
unset DISPLAY WAYLAND_DISPLAY

wine=$(command -v wine64 2>/dev/null || echo /usr/lib/wine/wine64)
server=$(dirname "$wine")/wineserver64
[ -x "$server" ] || server=$(command -v wineserver)

# Tests start at the same time: one of them makes the prefix, the others
# wait for it.
if [ ! -f "$prefix/.morv-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.morv-ready" ]; then
      # Wine makes C:\users at the first program's start, while drive C
      # is still its own.
      "$wine" wineboot --init >/dev/null 2>&1 </dev/null
      "$wine" cmd /c exit >/dev/null 2>&1 </dev/null || true
      "$server" -w
      touch "$prefix/.morv-ready"
    fi
  ) 9>"$prefix.lock"
fi

# One server, with Wine's own services, is kept between test programs and
# started with streams of its own: a program that started them would hand
# them its pipes, and whoever reads those would wait for the server to end.
# (The e2e backend has it ready before it points drive C elsewhere, so that
# the services start on Wine's own drive C.)
if "$server" -p30 </dev/null >/dev/null 2>&1; then
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
[ "$1" = --prepare ] && exit 0
[ -n "$once_more" ] || exec "$wine" "$@"

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  status=0
  "$wine" "$@" >"$out" 2>"$err" || status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "run.sh: Wine ended $1 with status $status without a word; once more" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
