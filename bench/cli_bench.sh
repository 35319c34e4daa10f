#!/usr/bin/env bash
# Side-by-side figures for the command line on one generated return file:
# wc -l (the floor), decode to CSV, decode to JSON lines, check; warm cache.
# Usage: bench/cli_bench.sh [SIZE_MB] [BUILD_DIR]
set -euo pipefail
SIZE=${1:-200}
BUILD=${2:-build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/ravelin-bench-gen" "$WORK/r.ret" "$SIZE" "$WORK/r.rvl" >/dev/null
cat "$WORK/r.ret" >/dev/null
CLI="$BUILD/src/cli/ravelin-cli"
measure() {  # name, command...
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
  read -r secs kb <"$WORK/t"
  echo "$name wall_s=$secs peak_rss_mb=$((kb / 1024))"
  eval "T_${name//-/_}=$secs"
}
echo "file: ${SIZE} MB, $(wc -l <"$WORK/r.ret") lines"
measure wc wc -l "$WORK/r.ret"
measure decode-csv "$CLI" decode "$WORK/r.rvl" "$WORK/r.ret" --format csv --out "$WORK/csv"
measure decode-jsonl "$CLI" decode "$WORK/r.rvl" "$WORK/r.ret"
measure check "$CLI" check "$WORK/r.rvl" "$WORK/r.ret"
awk -v w="$T_wc" -v c="$T_decode_csv" -v k="$T_check" -v mb="$SIZE" 'BEGIN {
  printf "decode-csv/wc=%.2f check/wc=%.2f decode-csv_MBps=%.0f\n", c / w, k / w, mb / c }'
