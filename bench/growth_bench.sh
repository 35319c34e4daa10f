#!/usr/bin/env bash
# How the command line's work grows with the size of its input: time and peak
# memory at sizes that double, and the ratio of each step to the one before
# (about 2 when the work is linear, about 4 when it is quadratic).
#   check on a data file with no line terminators (50, 100, 200 MB)
#   decode on a layout of one record type with many fields (50k, 100k, 200k)
# Usage: bench/growth_bench.sh [RAVELIN_CLI] [MB sizes] [field counts]
set -euo pipefail
CLI=${1:-build/src/cli/ravelin-cli}
SIZES=${2:-50 100 200}
FIELDS=${3:-50000 100000 200000}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

run() {  # label, command...: prints "label wall_s peak_mb", sets SECS
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" || true
  read -r SECS kb < <(tail -n 1 "$WORK/t")
  printf '%-28s wall_s=%-7s peak_rss_mb=%d' "$label" "$SECS" $((kb / 1024))
}
ratio() {  # previous seconds, seconds
  if [ -n "$1" ]; then awk -v a="$1" -v b="$2" 'BEGIN { printf "  x%.2f", (a > 0 ? b / a : 0) }'; fi
  echo
}

printf 'LINETERMINATOR="CRLF"\r\nLINEID="",CLASS=1,FIELD=A;SIZE=100;FORMAT=A\r\n' >"$WORK/long.rvl"
prev=
for mb in $SIZES; do
  head -c "$((mb << 20))" /dev/zero | tr '\0' 'a' >"$WORK/long.txt"
  run "check, ${mb} MB, no terminator" "$CLI" check "$WORK/long.rvl" "$WORK/long.txt"
  ratio "$prev" "$SECS"
  prev=$SECS
done
rm -f "$WORK/long.txt"

prev=
for n in $FIELDS; do
  {
    printf 'LINETERMINATOR="CRLF"\r\nLINEID="",CLASS=1'
    seq -f ',FIELD=F%g;SIZE=1;FORMAT=A' "$n" | tr -d '\n'
    printf '\r\n'
  } >"$WORK/wide.rvl"
  { head -c "$n" /dev/zero | tr '\0' 'x'; printf '\r\n'; } >"$WORK/wide.txt"
  run "decode, ${n} fields" "$CLI" decode "$WORK/wide.rvl" "$WORK/wide.txt"
  ratio "$prev" "$SECS"
  prev=$SECS
done
