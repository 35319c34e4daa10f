#!/usr/bin/env bash
# What the bank rules cost check: one generated return file of the sample
# bank (its check digits right, so it passes either way) checked with the
# sample layout and with the same layout carrying its rules
# (examples/banco-ravelin-regras.rvl), in interleaved rounds on a warm cache;
# the medians, their ratio and the peak memory of each.
# Usage: [ROUNDS=5] bench/rules_bench.sh [SIZE_MB] [BUILD_DIR]
set -euo pipefail
SIZE=${1:-200}
BUILD=${2:-build}
ROUNDS=${ROUNDS:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
CLI="$BUILD/src/cli/ravelin-cli"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/ravelin-bench-gen" "$WORK/r.ret" "$SIZE" "$WORK/regras.rvl" --rules >/dev/null
PLAIN="$HERE/../examples/banco-ravelin-retorno.rvl"
cat "$WORK/r.ret" >/dev/null
for layout in "$PLAIN" "$WORK/regras.rvl"; do
  "$CLI" check "$layout" "$WORK/r.ret" >"$WORK/out" || { cat "$WORK/out"; exit 1; }
done
echo "file: ${SIZE} MB, $(wc -l <"$WORK/r.ret") lines, $ROUNDS rounds; both checks find nothing"
TIMEFORMAT=%3R
run() {  # key, layout: appends "key wall kb"
  local wall
  wall=$({ time /usr/bin/time -f "%M" -o "$WORK/t" "$CLI" check "$2" "$WORK/r.ret" >/dev/null; } 2>&1)
  echo "$1 $wall $(cat "$WORK/t")" >>"$WORK/all"
}
for ((r = 0; r < ROUNDS; r++)); do
  run plain "$PLAIN"
  run rules "$WORK/regras.rvl"
done
median() {  # key, column
  awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$WORK/all" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
p=$(median plain 2)
q=$(median rules 2)
printf 'check without rules: %s s, %s MB peak\n' "$p" "$(($(median plain 3) / 1024))"
printf 'check with rules:    %s s, %s MB peak\n' "$q" "$(($(median rules 3) / 1024))"
awk -v p="$p" -v q="$q" 'BEGIN { printf "ratio with/without: %.2f (the goal: at most 1.50)\n", q / p }'
