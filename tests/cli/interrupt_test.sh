#!/usr/bin/env bash
# Every file ravelin-cli writes, failed or stopped at each system call that
# matters, through strace: a rename that fails, SIGINT, SIGTERM and SIGHUP at
# a rename or a sync, SIGKILL (as a power loss) at a rename or a sync. After
# each, the folder holds the whole old set of files or the whole new one, no
# temporary file stays, and what a killed run left is put right by the next
# run that writes there.
# Usage: interrupt_test.sh RAVELIN_CLI EXAMPLES_DIR
set -u
CLI=$1
EXAMPLES=$2
source "$(dirname "$0")/testlib.sh"
if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "interrupt tests: strace missing or not allowed here (scripts/deps.sh installs it)"
  exit 0
fi
L=$EXAMPLES/banco-ravelin-retorno.rvl
D=$EXAMPLES/banco-ravelin-retorno.ret
# LeakSanitizer cannot run under ptrace, and a killed run has nothing to
# tell of leaks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0

# "name bytes" of every entry of a folder, hidden ones included
listing() { (cd "$1" && for f in $(ls -A); do echo "$f $(cksum <"$f")"; done); }
expect_listing() {  # name, folder, file with the listing wanted
  if [ "$(listing "$2")" = "$(cat "$3")" ]; then pass; else
    fail "$1: the folder holds:"
    ls -A "$2" | sed 's/^/  /'
  fi
}

# The old set: every file of the sample's record types, with other bytes.
"$CLI" decode "$L" "$D" --format csv --out "$TMP/new" --iso
mkdir -p "$TMP/old"
for f in "$TMP/new"/*.csv; do echo "old $(basename "$f")" >"$TMP/old/$(basename "$f")"; done
listing "$TMP/old" >"$TMP/old.list"
listing "$TMP/new" >"$TMP/new.list"
fresh() { rm -rf "$TMP/csv" && cp -a "$TMP/old" "$TMP/csv"; }
decode_csv() { "$CLI" decode "$L" "$D" --format csv --out "$TMP/csv" --iso; }
whole_set() {  # name: the old set or the new set, nothing else
  local got
  got=$(listing "$TMP/csv")
  if [ "$got" = "$(cat "$TMP/old.list")" ] || [ "$got" = "$(cat "$TMP/new.list")" ]; then pass; else
    fail "$1: neither the old nor the new set:"
    ls -A "$TMP/csv" | sed 's/^/  /'
  fi
}
renames=$(strace -f -c -o "$TMP/count" -e trace=rename "$CLI" decode "$L" "$D" --format csv --out "$TMP/count-csv" --iso && awk '$NF == "rename" { print $4 }' "$TMP/count")
[ "$renames" -ge 6 ] && pass || fail "a set of six files took $renames renames"

# A rename that fails at each point of the swap (and of its undoing): exit 1,
# the reason, the old set whole (it was mixed from the third rename on).
for at in $(seq 1 $((renames + 3))); do
  fresh
  strace -f -o /dev/null -e inject=rename:error=EIO:when=$at "$CLI" decode "$L" "$D" --format csv --out "$TMP/csv" --iso 2>"$TMP/err"
  rc=$?
  if [ "$at" -le "$renames" ]; then
    [ "$rc" = 1 ] && pass || fail "rename $at fails: exit $rc"
    expect_text "rename $at fails: told" "$TMP/err" "Input/output error; nenhum arquivo do conjunto foi substituído"
    expect_listing "rename $at fails: the old set" "$TMP/csv" "$TMP/old.list"
  else
    whole_set "rename $at fails"
  fi
done

# Renames that fail from one point on, the undoing's too: the old files live
# on under their second names, and the next run that writes there (here a
# report beside them) puts the old set back whole.
for from in 2 3 4; do
  fresh
  strace -f -o /dev/null -e inject=rename:error=EIO:when=$from+ "$CLI" decode "$L" "$D" --format csv --out "$TMP/csv" --iso 2>"$TMP/err"
  rc=$?
  [ "$rc" = 1 ] && pass || fail "renames fail from $from on: exit $rc"
  expect_text "renames fail from $from on: told" "$TMP/err" "a próxima gravação nesta pasta devolve o conjunto anterior"
  "$CLI" report "$L" --out "$TMP/csv/r.txt" && rm -f "$TMP/csv/r.txt"
  expect_listing "renames fail from $from on, then another writer: the old set" "$TMP/csv" "$TMP/old.list"
done

# The folder's sync failing, before the first rename or after the last, and
# each file's sync: exit 1 and the old set (the names might not be on disk).
syncs=$(strace -f -c -o "$TMP/count" -e trace=fsync "$CLI" decode "$L" "$D" --format csv --out "$TMP/count-csv" --iso && awk '$NF == "fsync" { print $4 }' "$TMP/count")
for at in $(seq 1 "$syncs"); do
  fresh
  strace -f -o /dev/null -e inject=fsync:error=EIO:when=$at "$CLI" decode "$L" "$D" --format csv --out "$TMP/csv" --iso 2>"$TMP/err"
  rc=$?
  [ "$rc" = 1 ] && pass || fail "sync $at of $syncs fails: exit $rc"
  expect_listing "sync $at of $syncs fails: the old set" "$TMP/csv" "$TMP/old.list"
done

# Two runs into one folder at once, the first held up inside its renames:
# the folder ends with one run's set, whole, not a mix of both.
LC_ALL=pt_BR.UTF-8 "$CLI" decode "$L" "$D" --format csv --out "$TMP/other"
listing "$TMP/other" >"$TMP/other.list"
fresh
strace -f -o /dev/null -e inject=rename:delay_enter=2000000:when=2 "$CLI" decode "$L" "$D" --format csv --out "$TMP/csv" --iso &
first=$!
sleep 1
LC_ALL=pt_BR.UTF-8 "$CLI" decode "$L" "$D" --format csv --out "$TMP/csv"
wait "$first"
got=$(listing "$TMP/csv")
if [ "$got" = "$(cat "$TMP/new.list")" ] || [ "$got" = "$(cat "$TMP/other.list")" ]; then pass; else
  fail "two runs at once: a mix of both sets"
  ls -A "$TMP/csv" | sed 's/^/  /'
fi

# SIGINT, SIGTERM and SIGHUP at each rename: the old or the new set, whole,
# and no file of ours left.
for sig in INT TERM HUP; do
  for at in $(seq 1 "$renames"); do
    fresh
    strace -f -o /dev/null -e inject=rename:signal=SIG$sig:when=$at "$CLI" decode "$L" "$D" --format csv --out "$TMP/csv" --iso 2>/dev/null
    whole_set "SIG$sig at rename $at"
  done
done

# SIGKILL at each rename, as a power loss: the folder is mixed until the next
# run that writes there, which puts the old set back first, even when it
# fails itself (a data file cut inside a field), then writes its own whole.
head -c 2000 "$D" >"$TMP/cut.ret"
for at in $(seq 1 "$renames"); do
  fresh
  strace -f -o /dev/null -e inject=rename:signal=SIGKILL:when=$at "$CLI" decode "$L" "$D" --format csv --out "$TMP/csv" --iso 2>/dev/null
  if ls -A "$TMP/csv" | grep -q '\.jnl$'; then pass; else fail "SIGKILL at rename $at: no journal"; fi
  "$CLI" decode "$L" "$TMP/cut.ret" --format csv --out "$TMP/csv" --iso 2>/dev/null
  expect_listing "SIGKILL at rename $at, then a failing run: the old set" "$TMP/csv" "$TMP/old.list"
  strace -f -o /dev/null -e inject=rename:signal=SIGKILL:when=$at "$CLI" decode "$L" "$D" --format csv --out "$TMP/csv" --iso 2>/dev/null
  decode_csv 2>/dev/null
  expect_listing "SIGKILL at rename $at, then a good run: the new set" "$TMP/csv" "$TMP/new.list"
done

# Every single-file writer, stopped by each signal while its file is written
# (at the sync): the target as it was, no temporary file.
W=$TMP/w
mkdir -p "$W"
while IFS='|' read -r name target cmd; do
  for sig in INT TERM HUP; do
    rm -rf "$W" && mkdir -p "$W" && echo old >"$W/$target"
    # shellcheck disable=SC2086
    strace -f -o /dev/null -e inject=fsync:signal=SIG$sig:when=1 "$CLI" $cmd >/dev/null 2>&1
    expect_text "$name, SIG$sig: target kept" "$W/$target" "old"
    [ "$(ls -A "$W")" = "$target" ] && pass || fail "$name, SIG$sig: left $(ls -A "$W")"
  done
done <<EOT
resave|out.rvl|resave $L $W/out.rvl
report --out|rep.txt|report $L --out $W/rep.txt
encode --out|data.ret|encode $L $EXAMPLES/banco-ravelin-remessa.jsonl --iso --out $W/data.ret
decode csv|U.csv|decode $L $D --format csv --out $W
decode --out|rows.jsonl|decode $L $D --out $W/rows.jsonl
EOT

# A signal the command was started ignoring (nohup) stays ignored: it
# writes its file as without the signal.
rm -rf "$W" && mkdir -p "$W" && echo old >"$W/out.rvl"
check "SIGHUP ignored from the start" 0 bash -c 'trap "" HUP; exec strace -f -o /dev/null -e inject=fsync:signal=SIGHUP:when=1 "$@"' _ "$CLI" resave "$L" "$W/out.rvl"
expect_same "SIGHUP ignored from the start: written" "$W/out.rvl" "$L"

# SIGKILL while a file is written leaves its temporary file; the next run
# that writes in that folder removes it. Only ours, and only once its writer
# is gone: one of a running process, or of another host, stays.
rm -rf "$W" && mkdir -p "$W" && echo old >"$W/out.rvl"
strace -f -o /dev/null -e inject=fsync:signal=SIGKILL:when=1 "$CLI" resave "$L" "$W/out.rvl" 2>/dev/null
left=$(ls -A "$W" | grep '\.ravelin-.*\.tmp$')
[ -n "$left" ] && pass || fail "SIGKILL left no temporary file to test: $(ls -A "$W")"
expect_text "SIGKILL: target kept" "$W/out.rvl" "old"
if [ -n "$left" ]; then
  sleep 600 &
  live=$!
  # .out.rvl.ravelin-HOST-BOOT-PID-N.tmp
  IFS=- read -r lead host boot pid rest <<<"$left"
  other_host=$(printf '%s' "$host" | tr '0-9a-f' '1-9a-f0')
  cp "$W/$left" "$W/$lead-$host-$boot-$live-$rest"
  cp "$W/$left" "$W/$lead-$other_host-$boot-$pid-$rest"
  check "the next writer in the folder" 0 "$CLI" report "$L" --out "$W/report.txt"
  [ ! -e "$W/$left" ] && pass || fail "the killed run's temporary file stayed"
  [ -e "$W/$lead-$host-$boot-$live-$rest" ] && pass || fail "a running writer's temporary file was removed"
  [ -e "$W/$lead-$other_host-$boot-$pid-$rest" ] && pass || fail "another host's temporary file was removed"
  kill "$live"
  wait "$live" 2>/dev/null
fi

finish "interrupt cli"
