#!/usr/bin/env bash
# Side-by-side figures for the command line on one generated return file:
# wc -l (the floor), decode to CSV, decode to JSON lines, check; warm cache;
# the median of ROUNDS interleaved rounds. With BASE=path/to/another/ravelin-cli
# that build is measured in the same rounds, command by command, for a
# before/after comparison on a busy machine.
# Usage: [ROUNDS=5] [BASE=cli] bench/cli_bench.sh [SIZE_MB] [BUILD_DIR]
set -euo pipefail
SIZE=${1:-200}
BUILD=${2:-build}
ROUNDS=${ROUNDS:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/ravelin-bench-gen" "$WORK/r.ret" "$SIZE" "$WORK/r.rvl" >/dev/null
cat "$WORK/r.ret" >/dev/null
CLIS=("$BUILD/src/cli/ravelin-cli")
NAMES=(new)
if [ -n "${BASE:-}" ]; then
  CLIS+=("$BASE")
  NAMES+=(base)
fi
measure() {  # key, command...
  local key=$1
  shift
  rm -rf "$WORK/csv"
  /usr/bin/time -f "%e %M" -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
  read -r secs kb <"$WORK/t"
  echo "$key $secs $((kb / 1024))" >>"$WORK/all"
}
echo "file: ${SIZE} MB, $(wc -l <"$WORK/r.ret") lines, $ROUNDS rounds"
for ((r = 0; r < ROUNDS; r++)); do
  measure wc wc -l "$WORK/r.ret"
  for i in "${!CLIS[@]}"; do
    cli=${CLIS[$i]}
    n=${NAMES[$i]}
    measure "$n:decode-csv" "$cli" decode "$WORK/r.rvl" "$WORK/r.ret" --format csv --out "$WORK/csv"
    measure "$n:decode-jsonl" "$cli" decode "$WORK/r.rvl" "$WORK/r.ret"
    measure "$n:check" "$cli" check "$WORK/r.rvl" "$WORK/r.ret"
  done
done
# Median wall time and highest peak RSS per command; ratios to wc -l.
sort -k1,1 -k2,2n "$WORK/all" | awk '
  { t[$1] = t[$1] " " $2; if ($3 > m[$1]) m[$1] = $3; n[$1]++ }
  END {
    for (k in t) { c = split(substr(t[k], 2), v, " "); med[k] = v[int((c + 1) / 2)] }
    for (k in t) if (k != "wc")
      printf "%-18s median_s=%6.2f ratio_wc=%5.2f peak_rss_mb=%d\n", k, med[k], med[k] / med["wc"], m[k]
    printf "%-18s median_s=%6.2f\n", "wc", med["wc"]
  }' | sort
