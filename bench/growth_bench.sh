#!/usr/bin/env bash
# How the command line's work grows with the size of its input: time and peak
# memory at sizes that double, and the ratio of each step to the one before
# (about 2 when the work is linear, about 4 when it is quadratic).
#   check on a data file with no line terminators (50, 100, 200 MB)
#   decode on a layout of one record type with many fields (50k, 100k, 200k)
#   encode of rows naming many fields out of order, lint of many record types,
#   identify on a file without line terminators against more and more layouts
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

# encode of a record type with many fields, rows naming them last to first
# (200 rows of N fields), then one row of 2N fields.
ENCODE_FIELDS=${ENCODE_FIELDS:-2500 5000 10000}
wide_layout() {  # fields, file
  {
    printf 'LINETERMINATOR="CRLF"\r\nLINEID="",CLASS=1'
    seq -f ',FIELD=F%g;SIZE=1;FORMAT=A' "$1" | tr -d '\n'
    printf '\r\n'
  } >"$2"
}
reversed_rows() {  # fields, rows
  awk -v n="$1" -v rows="$2" 'BEGIN {
    for (r = 0; r < rows; r++) {
      s = "{\"record\": \"\", \"fields\": {"
      for (i = n; i >= 1; i--) s = s "\"F" i "\": \"x\"" (i > 1 ? ", " : "")
      print s "}}"
    } }'
}
prev=
for n in $ENCODE_FIELDS; do
  wide_layout "$n" "$WORK/enc.rvl"
  reversed_rows "$n" 200 >"$WORK/enc.jsonl"
  run "encode, 200 x ${n} fields, reversed" "$CLI" encode "$WORK/enc.rvl" "$WORK/enc.jsonl" --out "$WORK/enc.txt"
  ratio "$prev" "$SECS"
  prev=$SECS
done
prev=
for n in $ENCODE_FIELDS; do
  wide_layout "$((n * 10))" "$WORK/enc.rvl"
  reversed_rows "$((n * 10))" 1 >"$WORK/enc.jsonl"
  run "encode, 1 x $((n * 10)) fields, reversed" "$CLI" encode "$WORK/enc.rvl" "$WORK/enc.jsonl" --out "$WORK/enc.txt"
  ratio "$prev" "$SECS"
  prev=$SECS
done
# The same rows through the reference path alone: a name the record type uses
# twice (and the rows leave out) keeps them off the quick one.
prev=
for n in $ENCODE_FIELDS; do
  wide_layout "$n" "$WORK/enc.rvl"
  sed -i 's/\r$/,FIELD=DUP;SIZE=1;FORMAT=A,FIELD=DUP;SIZE=1;FORMAT=A\r/;1s/,FIELD=DUP.*\r/\r/' "$WORK/enc.rvl"
  reversed_rows "$n" 200 >"$WORK/enc.jsonl"
  run "encode, 200 x ${n} fields, reversed, reference" "$CLI" encode "$WORK/enc.rvl" "$WORK/enc.jsonl" --out "$WORK/enc.txt"
  ratio "$prev" "$SECS"
  prev=$SECS
done

# lint of a layout of many record types (identifiers 1..N, one field each).
LINT_TYPES=${LINT_TYPES:-25000 50000 100000}
prev=
for n in $LINT_TYPES; do
  {
    printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="T|F",LINETERMINATOR="CRLF"\r\n'
    awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++)
      printf "LINEID=\"%06d\",LINENAME=\"R%d\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=8,TEXT=\"%06d\";SIZE=6;OBSERV=\"\",FIELD=V;SIZE=2;FORMAT=A;OBSERV=\"\"\r\n", i, i, i }'
  } >"$WORK/types.rvl"
  run "lint, ${n} record types" "$CLI" lint "$WORK/types.rvl"
  ratio "$prev" "$SECS"
  prev=$SECS
done

# identify on a file without line terminators: a layout of records back to
# back reads it cleanly, then 1, 2 and 4 layouts that read lines (each one's
# first problem is the file's one line, known at its end).
IDENTIFY_MB=${IDENTIFY_MB:-400}
head -c "$((IDENTIFY_MB << 20))" /dev/zero | tr '\0' 'a' >"$WORK/long.txt"
mkdir -p "$WORK/layouts"
printf 'DATEFORMAT="ddmmyyyy"\r\nLINEID="",CLASS=1,FIELD=A;SIZE=64;FORMAT=A\r\n' >"$WORK/layouts/a0.rvl"
prev=
for k in 1 2 4; do
  for i in $(seq "$k"); do cp "$WORK/long.rvl" "$WORK/layouts/l$i.rvl"; done
  run "identify, ${IDENTIFY_MB} MB, 1 clean + $k layouts" "$CLI" identify "$WORK/long.txt" "$WORK/layouts"
  ratio "$prev" "$SECS"
  prev=$SECS
done
