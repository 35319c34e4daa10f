#!/usr/bin/env bash
# encode against decode on one generated return file (warm cache): decode to
# JSON lines, encode those rows back, compare the bytes, print the ratios:
# to decoding into nothing (standard output on /dev/null), into CSV files,
# and into a file of JSON lines (the same rows encode reads).
# Usage: bench/encode_bench.sh [SIZE_MB] [BUILD_DIR]
set -euo pipefail
SIZE=${1:-200}
BUILD=${2:-build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
CLI="$BUILD/src/cli/ravelin-cli"
"$BUILD/bench/ravelin-bench-gen" "$WORK/r.ret" "$SIZE" "$WORK/r.rvl" >/dev/null
"$CLI" decode "$WORK/r.rvl" "$WORK/r.ret" >"$WORK/r.jsonl"
cat "$WORK/r.ret" "$WORK/r.jsonl" >/dev/null
measure() {  # name, command...
  local name=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$WORK/t" "$@" 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
  read -r secs kb user sys <"$WORK/t"
  echo "$name wall_s=$secs cpu_s=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') peak_rss_mb=$((kb / 1024)) user_s=$user sys_s=$sys"
  eval "T_${name//-/_}=$secs"
  eval "C_${name//-/_}=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
}
echo "file: ${SIZE} MB, $(wc -l <"$WORK/r.ret") lines, rows: $(($(stat -c %s "$WORK/r.jsonl") >> 20)) MB of JSON lines"
measure decode-jsonl sh -c "\"$CLI\" decode \"$WORK/r.rvl\" \"$WORK/r.ret\" >/dev/null"
# Both writers replace an output of an earlier run, as a user's second run does.
"$CLI" encode "$WORK/r.rvl" "$WORK/r.jsonl" --out "$WORK/back.ret"
measure encode "$CLI" encode "$WORK/r.rvl" "$WORK/r.jsonl" --out "$WORK/back.ret"
# Decoding into files pays what encode pays beyond the conversions: writing
# new pages, the fsync and the rename over the old output.
"$CLI" decode "$WORK/r.rvl" "$WORK/r.ret" --format csv --out "$WORK/csv"
measure decode-csv "$CLI" decode "$WORK/r.rvl" "$WORK/r.ret" --format csv --out "$WORK/csv"
# The other way round as encode goes: the rows decoded into a file of
# their own, put on disk (each command reads what the other writes).
"$CLI" decode "$WORK/r.rvl" "$WORK/r.ret" >"$WORK/rows.jsonl"
measure decode-jsonl-file sh -c "\"$CLI\" decode \"$WORK/r.rvl\" \"$WORK/r.ret\" >\"$WORK/rows.jsonl\""
# The floor of any command that writes this file: its bytes copied from
# memory to a new file and put on disk.
measure write-floor dd if="$WORK/r.ret" of="$WORK/copy.ret" bs=1M conv=fsync status=none
cmp -s "$WORK/r.ret" "$WORK/back.ret" && echo "encode(decode(file)) == file" || { echo "bytes differ"; exit 1; }
# Wall time includes the fsync of encode and of the CSV files; CPU time is
# steadier on a shared machine. Encode's system time is mostly reading the
# rows and writing the file, which decoding to standard output does not do.
awk -v d="$T_decode_jsonl" -v e="$T_encode" -v cd="$C_decode_jsonl" -v ce="$C_encode" -v mb="$SIZE" \
  -v f="$T_decode_csv" -v cf="$C_decode_csv" -v j="$T_decode_jsonl_file" -v cj="$C_decode_jsonl_file" \
  -v w="$T_write_floor" 'BEGIN {
  printf "encode/decode wall=%.2f cpu=%.2f encode_MBps=%.0f decode_MBps=%.0f\n", e / d, ce / cd, mb / e, mb / d
  printf "encode/decode-csv-to-files wall=%.2f cpu=%.2f\n", e / f, ce / cf
  printf "encode/decode-jsonl-to-file wall=%.2f cpu=%.2f\n", e / j, ce / cj
  printf "encode/write-floor wall=%.2f (dd conv=fsync of the same %d MB)\n", e / w, mb }'
