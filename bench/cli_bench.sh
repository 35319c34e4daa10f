#!/usr/bin/env bash
# Side-by-side figures for the command line on generated return files of two
# layouts (the sample's 240 columns, bench/retorno-400.rvl's 400 columns):
# wc -l (the floor), decode to CSV, decode to JSON lines, check; warm cache;
# writing the CSV files' bytes to disk (the floor of decoding into files);
# decode to CSV in tmpfs against dd of the same bytes there; XLSX and SQLite
# against CSV, with their peak memory; and decode to JSON lines on 1, 2, 4,
# ... cores (taskset), its speed-up over one core. The median of ROUNDS
# interleaved rounds. With BASE=path/to/another/ravelin-cli
# that build is measured in the same rounds, command by command, for a
# before/after comparison on a busy machine.
# Usage: [ROUNDS=5] [BASE=cli] [LAYOUTS="240 400"] bench/cli_bench.sh [SIZE_MB] [BUILD_DIR]
set -euo pipefail
SIZE=${1:-200}
BUILD=${2:-build}
ROUNDS=${ROUNDS:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
CLIS=("$BUILD/src/cli/ravelin-cli")
NAMES=(new)
if [ -n "${BASE:-}" ]; then
  CLIS+=("$BASE")
  NAMES+=(base)
fi
# Wall time to the millisecond (time's own is to 10 ms, a quarter of wc's),
# less what starting a program costs here (timed the same way, on `true`);
# peak memory and CPU time from time.
TIMEFORMAT=%3R
timed() {  # command...: prints the wall seconds; the figures of time in $WORK/t
  { time /usr/bin/time -f "%e %M %U %S" -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err"; } 2>&1
}
START=$(for _ in 1 2 3 4 5 6 7; do timed true; done | sort -n | sed -n 4p)
measure() {  # key, command...
  local key=$1 wall
  shift
  rm -rf "$WORK/csv" "$WORK/copy"
  wall=$(timed "$@") || { cat "$WORK/err"; exit 1; }
  read -r _ kb user sys <"$WORK/t"
  echo "$key $(awk -v w="$wall" -v s="$START" 'BEGIN { d = w - s; printf "%.3f", (d > 0.001 ? d : 0.001) }') $((kb / 1024)) $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >>"$WORK/all"
}
HERE=$(cd "$(dirname "$0")" && pwd)
# One tmpfs folder for all layouts, removed at the end (one made per layout
# left all but the last behind).
SHM=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  SHM=$(mktemp -d /dev/shm/ravelin-bench.XXXXXX)
  trap 'rm -rf "$WORK" "$SHM"' EXIT
fi
for L in ${LAYOUTS:-240 400}; do
rm -f "$WORK/all"
if [ "$L" = 400 ]; then
  "$BUILD/bench/ravelin-bench-gen" "$WORK/r.ret" "$SIZE" "$WORK/r.rvl" "$HERE/retorno-400.rvl" >/dev/null
else
  "$BUILD/bench/ravelin-bench-gen" "$WORK/r.ret" "$SIZE" "$WORK/r.rvl" >/dev/null
fi
cat "$WORK/r.ret" >/dev/null
# The floor of decoding into files: the same bytes as the CSV files, copied
# from memory to a new file and put on disk (as decode does before it
# renames its files into place).
"${CLIS[0]}" decode "$WORK/r.rvl" "$WORK/r.ret" --format csv --out "$WORK/csv"
cat "$WORK"/csv/*.csv >"$WORK/csv.all"
echo "layout: $L columns; file: ${SIZE} MB, $(wc -l <"$WORK/r.ret") lines, $ROUNDS rounds"
echo "CSV files: $(($(stat -c %s "$WORK/csv.all") >> 20)) MB; starting a program: ${START} s, taken off every time"
for ((r = 0; r < ROUNDS; r++)); do
  measure wc wc -l "$WORK/r.ret"
  if [ -n "$SHM" ]; then
    rm -rf "$SHM/csv" "$SHM/copy"
    measure tmpfs-write-csv-bytes dd if="$WORK/csv.all" of="$SHM/copy" bs=1M conv=fsync status=none
    rm -rf "$SHM/copy"
    # Each build in the same round, so BASE gives a before/after of it too.
    for i in "${!CLIS[@]}"; do
      rm -rf "$SHM/csv"
      measure "${NAMES[$i]}:decode-csv-tmpfs" "${CLIS[$i]}" decode "$WORK/r.rvl" "$WORK/r.ret" --format csv --out "$SHM/csv"
    done
  fi
  rm -f "$WORK/r.xlsx" "$WORK/r.db"
  measure "new:decode-xlsx" "${CLIS[0]}" decode "$WORK/r.rvl" "$WORK/r.ret" --format xlsx --out "$WORK/r.xlsx"
  measure "new:decode-sqlite" "${CLIS[0]}" decode "$WORK/r.rvl" "$WORK/r.ret" --format sqlite --out "$WORK/r.db"
  measure write-csv-bytes dd if="$WORK/csv.all" of="$WORK/copy" bs=1M conv=fsync status=none
  for i in "${!CLIS[@]}"; do
    cli=${CLIS[$i]}
    n=${NAMES[$i]}
    measure "$n:decode-csv" "$cli" decode "$WORK/r.rvl" "$WORK/r.ret" --format csv --out "$WORK/csv"
    measure "$n:decode-jsonl" "$cli" decode "$WORK/r.rvl" "$WORK/r.ret"
    measure "$n:check" "$cli" check "$WORK/r.rvl" "$WORK/r.ret"
  done
done
# Median wall time, median CPU time (user + system: less sensitive to other
# programs on a shared machine) and highest peak RSS per command; ratios to wc -l.
awk '
  { t[$1] = t[$1] " " $2; u[$1] = u[$1] " " $4; if ($3 > m[$1]) m[$1] = $3 }
  function median(list,   v, c, i, j, x) {
    c = split(substr(list, 2), v, " ")
    for (i = 2; i <= c; i++) { x = v[i]; for (j = i - 1; j > 0 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return v[int((c + 1) / 2)]
  }
  END {
    w = median(t["wc"]); wu = median(u["wc"]); f = median(t["write-csv-bytes"])
    fs = ("tmpfs-write-csv-bytes" in t) ? median(t["tmpfs-write-csv-bytes"]) : 0
    c = median(t["new:decode-csv"])
    for (k in t) if (k != "wc" && k != "write-csv-bytes" && k != "tmpfs-write-csv-bytes") {
      extra = ""
      if (k ~ /csv-tmpfs/) extra = sprintf(" ratio_tmpfs_dd=%.2f", median(t[k]) / fs)
      else if (k ~ /csv/) extra = sprintf(" ratio_write_csv_bytes=%.2f", median(t[k]) / f)
      if (k ~ /xlsx|sqlite/) extra = sprintf(" ratio_csv=%.2f", median(t[k]) / c)
      printf "%-22s wall_s=%6.3f ratio_wc=%5.2f cpu_s=%6.2f cpu_ratio_wc=%5.2f peak_rss_mb=%d%s\n", k,
        median(t[k]), median(t[k]) / w, median(u[k]), median(u[k]) / (wu > 0 ? wu : 0.01), m[k], extra
    }
    printf "%-22s wall_s=%6.3f cpu_s=%6.2f\n", "wc", w, wu
    printf "%-22s wall_s=%6.3f ratio_wc=%5.2f (dd conv=fsync of the bytes of the CSV files)\n", "write-csv-bytes", f, f / w
    if (fs > 0) printf "%-22s wall_s=%6.3f (the same into tmpfs)\n", "tmpfs-write-csv-bytes", fs
  }' "$WORK/all" | sort
# Scaling: decode to JSON lines (standard output to /dev/null) pinned to the
# first 1, 2, 4, ... cores the process may use, and the speed-up over one
# (of each build, with BASE, in the same rounds).
if command -v taskset >/dev/null; then
  rm -f "$WORK/all"
  mapfile -t CPUS < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
  COUNTS=()
  for ((n = 1; n < ${#CPUS[@]}; n *= 2)); do COUNTS+=("$n"); done
  COUNTS+=("${#CPUS[@]}")
  for ((r = 0; r < ROUNDS; r++)); do
    for n in "${COUNTS[@]}"; do
      set=$(IFS=,; echo "${CPUS[*]:0:$n}")
      for i in "${!CLIS[@]}"; do
        measure "${NAMES[$i]}:cores-$n" taskset -c "$set" "${CLIS[$i]}" decode "$WORK/r.rvl" "$WORK/r.ret"
      done
    done
  done
  awk '
    { t[$1] = t[$1] " " $2 }
    function median(list,   v, c, i, j, x) {
      c = split(substr(list, 2), v, " ")
      for (i = 2; i <= c; i++) { x = v[i]; for (j = i - 1; j > 0 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
      return v[int((c + 1) / 2)]
    }
    END {
      for (k in t) {
        split(k, p, ":"); n = substr(p[2], 7)
        printf "%s:decode-jsonl %3d cores wall_s=%6.3f speedup_over_1=%5.2f\n", p[1], n, median(t[k]), median(t[p[1] ":cores-1"]) / median(t[k])
      }
    }' "$WORK/all" | sort -k1,1 -k2n
fi
done
