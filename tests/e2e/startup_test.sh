#!/usr/bin/env bash
# The real editor's start before any window: help, version, options, and
# the message where no display answers. Needs no X server.
# Usage: startup_test.sh RAVELIN VERSION
set -u
APP=$1
VERSION=$2
passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL $*"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME EXPECTED_EXIT STDOUT_PATTERN STDERR_PATTERN ENV... -- ARGS...
# An empty pattern means the stream must be empty.
run() {
  local name=$1 want=$2 outpat=$3 errpat=$4
  shift 4
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${envs[@]}" "$APP" "$@" \
    >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  local fine=1
  [ "$rc" = "$want" ] || { fine=0; echo "  exit $rc, wanted $want"; }
  if [ -z "$outpat" ]; then [ ! -s "$work/out" ] || fine=0; else grep -qE -- "$outpat" "$work/out" || fine=0; fi
  if [ -z "$errpat" ]; then [ ! -s "$work/err" ] || fine=0; else grep -qE -- "$errpat" "$work/err" || fine=0; fi
  if [ "$fine" = 1 ]; then ok; else
    bad "$name"; sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"; fi
}

# A display number nothing listens on.
n=$((4000 + $$ % 2000))
while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done

run "--help" 0 '^Uso: ravelin \[OPÇÕES\] \[LAYOUT.rvl\]' "" -- --help
run "-h" 0 '^Uso: ravelin' "" -- -h
run "--help with a file" 0 '^Uso: ravelin' "" -- x.rvl --help
run "--version" 0 "^ravelin $VERSION\$" "" -- --version
for opt in --help --version; do
  timeout 20 env -u DISPLAY "$APP" $opt >/dev/full 2>"$work/err"
  rc=$?
  [ "$rc" = 1 ] && grep -q "saída padrão" "$work/err" && ok || bad "$opt to a full disk (exit $rc)"
done
run "an unknown option" 2 "" '^ravelin: opção desconhecida: --bogus .*depois de "--"' \
  QT_QPA_PLATFORM=offscreen -- --bogus x.rvl
run "an unknown single-dash option" 2 "" 'opção desconhecida: -x\.rvl' QT_QPA_PLATFORM=offscreen -- -x.rvl
run "no DISPLAY" 1 "" 'não há tela gráfica \(DISPLAY não está definido\)' -- x.rvl
run "a DISPLAY nothing answers" 1 "" "não há tela gráfica \\(a tela DISPLAY=:$n não responde\\).*" \
  DISPLAY=:$n -- x.rvl
run "xcb asked for, no DISPLAY" 1 "" 'DISPLAY não está definido' QT_QPA_PLATFORM=xcb -- x.rvl
run "-display nothing answers" 1 "" "DISPLAY=:$n não responde" DISPLAY=:0 -- -display :$n x.rvl
# the message says how to run on a virtual display, in full
timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:$n "$APP" 2>&1 | grep -q "xvfb-run -a ravelin" \
  && ok || bad "the virtual display hint"
# "--help" after "--" is a file name, not help: it goes on to the display check
run "-- --help" 1 "" 'não há tela gráfica' -- -- --help

# Platforms without a display start and stay up until they are stopped.
for platform in "QT_QPA_PLATFORM=offscreen --" "QT_QPA_PLATFORM=minimal --" "-- -platform offscreen"; do
  read -r -a words <<<"$platform"
  envs=()
  args=()
  seen=0
  for w in "${words[@]}"; do
    if [ "$w" = "--" ]; then seen=1; elif [ "$seen" = 0 ]; then envs+=("$w"); else args+=("$w"); fi
  done
  HOME=$work env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${envs[@]}" \
    timeout 3 "$APP" "${args[@]}" >/dev/null 2>"$work/err"
  rc=$?
  [ "$rc" = 124 ] && ok || { bad "starts on '$platform' (exit $rc)"; cat "$work/err"; }
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
