#!/usr/bin/env bash
# ravelin-cli encode as a user runs it: round trips through decode, exit
# codes, messages that say where, and a target that stays as it was whenever
# anything fails (a full disk included, through the write-failure library).
# Usage: encode_test.sh RAVELIN_CLI EXAMPLES_DIR FAILWRITE_LIB [BENCH_GEN]
set -u
CLI=$1
EXAMPLES=$2
FAILWRITE=$3
GEN=${4:-}
source "$(dirname "$0")/testlib.sh"
LAYOUT="$EXAMPLES/banco-ravelin-retorno.rvl"
DATA="$EXAMPLES/banco-ravelin-retorno.ret"

expect_no_temp() {  # name, folder
  if ls -A "$2" | grep -q '\.ret\.\|\.ravelin-'; then
    failed=$((failed + 1))
    echo "FAIL $1: temporary file left: $(ls -A "$2")"
  else
    passed=$((passed + 1))
  fi
}

section "round trips"
# encode(decode(file)) is the file, in ISO forms and in the pt_BR locale,
# from a file and from standard input
"$CLI" decode "$LAYOUT" "$DATA" --iso >"$TMP/iso.jsonl"
check "encode iso" 0 "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out "$TMP/iso.ret" --iso
expect_same "encode iso bytes" "$DATA" "$TMP/iso.ret"
LC_ALL=pt_BR.UTF-8 "$CLI" decode "$LAYOUT" "$DATA" >"$TMP/br.jsonl"
expect_text "rows in pt_BR" "$TMP/br.jsonl" '"VALOR_PAGO": "0000000000152,50"'
LC_ALL=pt_BR.UTF-8 check "encode stdin pt_BR" 0 sh -c "\"$CLI\" encode \"$LAYOUT\" - --out \"$TMP/br.ret\" <\"$TMP/br.jsonl\""
expect_same "encode pt_BR bytes" "$DATA" "$TMP/br.ret"
expect_no_temp "no temporary after success" "$TMP"

section "standard descriptors"
# Started without standard input, "-" fails as a closed input does (it read
# the program's own output file before, and wrote an empty file, exit 0)
check "encode - with standard input closed" 1 sh -c '"$1" encode "$2" - --out "$3" --iso <&-' _ "$CLI" "$LAYOUT" "$TMP/closed.ret"
expect_text "closed standard input told" "$TMP/err" "Bad file descriptor"
[ ! -e "$TMP/closed.ret" ] && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAIL closed standard input: a file was written"; }
# Started without standard error, a failure's message goes nowhere, not into
# the output file
echo keep >"$TMP/noerr.ret"
printf '{"record": "1", "fields": {"NOPE": "1"}}\n' >"$TMP/noerr.jsonl"
check "encode with standard error closed" 1 sh -c '"$1" encode "$2" "$3" --out "$4" --iso 2>&-' _ "$CLI" "$LAYOUT" "$TMP/noerr.jsonl" "$TMP/noerr.ret"
expect_text "standard error closed: target kept" "$TMP/noerr.ret" "keep"
section "permissions"
# A new file gets what the umask leaves; a replaced one keeps its mode; a
# file made read-only is not replaced by its owner's run (root writes any)
(umask 077 && "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out "$TMP/private.ret" --iso)
expect_text "umask 077: mode" <(stat -c %a "$TMP/private.ret") "600"
(umask 002 && "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out "$TMP/private.ret" --iso)
expect_text "replaced: mode kept" <(stat -c %a "$TMP/private.ret") "600"
(umask 002 && "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out "$TMP/shared.ret" --iso)
expect_text "umask 002: mode" <(stat -c %a "$TMP/shared.ret") "664"
if [ "$(id -u)" = 0 ] && su nobody -s /bin/sh -c true 2>/dev/null; then
  chmod 755 "$TMP" && mkdir -p "$TMP/ro" && chmod 777 "$TMP/ro" && cp "$TMP/iso.jsonl" "$TMP/ro/" && chmod 644 "$TMP/ro/iso.jsonl"
  su nobody -s /bin/sh -c 'echo keep >"$1/ro/locked.ret" && chmod 444 "$1/ro/locked.ret"' _ "$TMP"
  check "read-only target" 1 su nobody -s /bin/sh -c '"$1" encode "$2" "$3/ro/iso.jsonl" --out "$3/ro/locked.ret" --iso' _ "$CLI" "$LAYOUT" "$TMP"
  expect_text "read-only target: told" "$TMP/err" "Não foi possível substituir o arquivo $TMP/ro/locked.ret: Permission denied"
  expect_text "read-only target: kept" "$TMP/ro/locked.ret" "keep"
fi

section "locales"
# in locales whose short date has two digits of year, decode writes the
# whole year, so encode gives the file back (the century was lost before)
for loc in en_US de_DE ko_KR; do
  LC_ALL=$loc.UTF-8 "$CLI" decode "$LAYOUT" "$DATA" >"$TMP/$loc.jsonl"
  LC_ALL=$loc.UTF-8 check "encode $loc" 0 "$CLI" encode "$LAYOUT" "$TMP/$loc.jsonl" --out "$TMP/$loc.ret"
  expect_same "encode $loc bytes" "$DATA" "$TMP/$loc.ret"
done
expect_text "en_US rows: the whole year" "$TMP/en_US.jsonl" '"DATA_OCORRENCIA": "12/15/2026"'

# the README's remittance rows make a file the decoder and check accept
check "encode remittance" 0 "$CLI" encode "$LAYOUT" "$EXAMPLES/banco-ravelin-remessa.jsonl" --out "$TMP/remessa.rem" --iso
check "remittance checks" 0 "$CLI" check "$LAYOUT" "$TMP/remessa.rem"
expect_text "remittance lines" "$TMP/out" "ok: 6 linhas"
"$CLI" decode "$LAYOUT" "$TMP/remessa.rem" --iso >"$TMP/remessa.jsonl"
expect_text "remittance value" "$TMP/remessa.jsonl" '"VALOR_TITULO": "0000000000150.00"'
expect_text "remittance name" "$TMP/remessa.jsonl" '"NOME_SACADO": "JOSÉ DA CONCEIÇÃO                       "'
expect_text "remittance empty date" "$TMP/remessa.jsonl" '"DATA_CREDITO": ""'

section "no rows"
# an input with no rows (empty, blank lines only, from a file or a pipe, on
# one thread or many) is refused and the target stays as it was (it became a
# file of 0 bytes, exit 0)
"$CLI" encode "$LAYOUT" "$EXAMPLES/banco-ravelin-remessa.jsonl" --out "$TMP/kept.rem" --iso
cp "$TMP/kept.rem" "$TMP/kept-before.rem"
: >"$TMP/empty.jsonl"
printf '\n  \n\t\n\n' >"$TMP/blank.jsonl"
while IFS='|' read -r name how workers rows; do
  case $how in
    file) check "no rows: $name" 1 env RAVELIN_WORKERS=$workers "$CLI" encode "$LAYOUT" "$TMP/$rows" --out "$TMP/kept.rem" ;;
    pipe) check "no rows: $name" 1 env RAVELIN_WORKERS=$workers sh -c 'cat "$3" | "$1" encode "$2" - --out "$4"' _ "$CLI" "$LAYOUT" "$TMP/$rows" "$TMP/kept.rem" ;;
  esac
  expect_text "no rows: $name: told" "$TMP/err" "a entrada não tem nenhuma linha a gravar"
  expect_same "no rows: $name: target kept" "$TMP/kept.rem" "$TMP/kept-before.rem"
  expect_no_temp "no rows: $name: no temporary" "$TMP"
done <<EOT
empty file|file|-1|empty.jsonl
blank lines only|file|-1|blank.jsonl
blank lines only, one thread|file|0|blank.jsonl
empty pipe|pipe|-1|empty.jsonl
blank pipe, one thread|pipe|0|blank.jsonl
EOT

section "usage"
# usage errors: exit 2, nothing written
check "no args" 2 "$CLI" encode
check "no --out" 2 "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl"
check "unknown option" 2 "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out "$TMP/x.ret" --format csv
expect_text "usage text" "$TMP/err" "Uso: ravelin-cli encode"

section "bad rows"
# a bad row: exit 1, the message names row, record type, field and value,
# and the old output stays
echo keep >"$TMP/target.ret"
{ head -3 "$TMP/iso.jsonl"; echo '{"record": "T", "fields": {"VALOR_TITULO": "12.345"}}'; } >"$TMP/bad.jsonl"
check "bad value" 1 "$CLI" encode "$LAYOUT" "$TMP/bad.jsonl" --out "$TMP/target.ret" --iso
expect_text "bad value says where" "$TMP/err" 'bad.jsonl, linha 4: registro "T", campo VALOR_TITULO, valor "12.345": o valor tem 3 casas decimais e o campo tem 2'
expect_text "bad value keeps target" "$TMP/target.ret" "keep"
expect_no_temp "no temporary after a bad row" "$TMP"
printf '{"record": "0", "fields": {"NOME_EMPRESA": "Jo\xc3\xa3o \xe2\x98\x83"}}\n' >"$TMP/snow.jsonl"
check "character outside Windows-1252" 1 "$CLI" encode "$LAYOUT" "$TMP/snow.jsonl" --out "$TMP/target.ret"
expect_text "character named" "$TMP/err" "snow.jsonl, linha 1: campo NOME_EMPRESA: o caractere U+2603 não existe em Windows-1252"
echo '{"record": "T", "fields": {}' >"$TMP/broken.jsonl"
check "broken JSON" 1 "$CLI" encode "$LAYOUT" "$TMP/broken.jsonl" --out "$TMP/target.ret"
expect_text "broken JSON where" "$TMP/err" "broken.jsonl, linha 1: JSON inválido na coluna"
section "row order"
# rows in an order the reader would not read back
{ sed -n 3p "$TMP/iso.jsonl"; sed -n 1p "$TMP/iso.jsonl"; } >"$TMP/order.jsonl"
check "order the reader cannot read" 1 "$CLI" encode "$LAYOUT" "$TMP/order.jsonl" --out "$TMP/target.ret" --iso
expect_text "order says which row" "$TMP/err" 'order.jsonl, linha 1: registro "T": a linha gravada seria lida de volta como o registro'
expect_text "order keeps target" "$TMP/target.ret" "keep"
# The reader meets the misplaced line in the first megabyte, long before the
# bad row: every row is still encoded and written first, so the bad row and
# a full disk (in the writing, in the final sync) are what is told.
{ cat "$TMP/order.jsonl"; sed -n 3p "$TMP/iso.jsonl" | awk '{ for (i = 0; i < 20000; i++) print }'
  sed -n 4p "$TMP/bad.jsonl"; } >"$TMP/order_bad.jsonl"
check "bad row after a misplaced one" 1 "$CLI" encode "$LAYOUT" "$TMP/order_bad.jsonl" --out "$TMP/target.ret" --iso
expect_text "bad row told first" "$TMP/err" 'order_bad.jsonl, linha 20003: registro "T", campo VALOR_TITULO, valor "12.345": o valor tem 3 casas decimais'
for case in "order_bad.jsonl target.ret:28:5000" "order.jsonl target.ret:28:5000"; do
  read -r rows failure <<<"$case"
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 RAVELIN_FAIL_WRITES=$failure LD_PRELOAD=$FAILWRITE check "full disk with $rows" 1 "$CLI" encode "$LAYOUT" "$TMP/$rows" --out "$TMP/target.ret" --iso
  expect_text "full disk told first with $rows" "$TMP/err" "No space left on device"
done
expect_text "misplaced keeps target" "$TMP/target.ret" "keep"
expect_no_temp "no temporary after a misplaced line" "$TMP"
check "layout missing" 1 "$CLI" encode "$TMP/nope.rvl" "$TMP/iso.jsonl" --out "$TMP/target.ret"
check "rows missing" 1 "$CLI" encode "$LAYOUT" "$TMP/nope.jsonl" --out "$TMP/target.ret"
mkdir "$TMP/folder.ret"
check "target is a folder" 1 "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out "$TMP/folder.ret" --iso
expect_text "folder refused" "$TMP/err" "é uma pasta"
rmdir "$TMP/folder.ret"

section "full disk"
# a full disk: the old output intact, no temporary left, the reason, exit 1
for failure in "target.ret:28" "target.ret:28:5000"; do
  # Under AddressSanitizer the preloaded library comes before its runtime.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 RAVELIN_FAIL_WRITES=$failure LD_PRELOAD=$FAILWRITE check "full disk $failure" 1 "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out "$TMP/target.ret" --iso
  expect_text "full disk reason $failure" "$TMP/err" "No space left on device"
  expect_text "full disk keeps target $failure" "$TMP/target.ret" "keep"
  expect_no_temp "full disk removes temporary $failure" "$TMP"
done

section "interruption"
# interrupted while rows still come: the target stays, no temporary file
mkfifo "$TMP/rows.fifo"
"$CLI" encode "$LAYOUT" "$TMP/rows.fifo" --out "$TMP/target.ret" --iso 2>/dev/null &
pid=$!
exec 3>"$TMP/rows.fifo"
head -3 "$TMP/iso.jsonl" >&3
sleep 0.5
kill -TERM "$pid"
wait "$pid"
rc=$?
exec 3>&-
if [ "$rc" = 143 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL interrupted: exit $rc"; fi
expect_text "interrupted keeps target" "$TMP/target.ret" "keep"
expect_no_temp "interrupted removes temporary" "$TMP"
rm "$TMP/rows.fifo"

section "generated files"
# files made by ravelin-bench-gen come back byte for byte
if [ -n "$GEN" ]; then
  "$GEN" "$TMP/gen.ret" 3 "$TMP/gen.rvl" >/dev/null
  "$CLI" decode "$TMP/gen.rvl" "$TMP/gen.ret" >"$TMP/gen.jsonl"
  check "encode generated" 0 "$CLI" encode "$TMP/gen.rvl" "$TMP/gen.jsonl" --out "$TMP/gen2.ret"
  expect_same "encode generated bytes" "$TMP/gen.ret" "$TMP/gen2.ret"
  RAVELIN_WORKERS=0 check "encode generated, one thread" 0 "$CLI" encode "$TMP/gen.rvl" "$TMP/gen.jsonl" --out "$TMP/gen2.ret"
  expect_same "encode generated bytes, one thread" "$TMP/gen.ret" "$TMP/gen2.ret"

  # rows are encoded in blocks on other threads: a bad row far into the
  # input is named by its own number, whether from a file or a pipe, as when
  # every row is encoded on one thread, and nothing is written
  bad=$(($(wc -l <"$TMP/gen.jsonl") - 7))
  sed "${bad}s/\"record\": \"[^\"]*\"/\"record\": \"Q\"/" "$TMP/gen.jsonl" >"$TMP/bad.jsonl"
  check "bad row far in" 1 "$CLI" encode "$TMP/gen.rvl" "$TMP/bad.jsonl" --out "$TMP/gen4.ret"
  expect_text "bad row far in: its number" "$TMP/err" "bad.jsonl, linha $bad: registro \"Q\""
  cp "$TMP/err" "$TMP/err.blocks"
  RAVELIN_WORKERS=0 check "bad row far in, one thread" 1 "$CLI" encode "$TMP/gen.rvl" "$TMP/bad.jsonl" --out "$TMP/gen4.ret"
  expect_same "bad row far in, same message" "$TMP/err" "$TMP/err.blocks"
  check "bad row far in, from a pipe" 1 sh -c "cat \"$TMP/bad.jsonl\" | \"$CLI\" encode \"$TMP/gen.rvl\" - --out \"$TMP/gen4.ret\""
  expect_text "bad row far in, from a pipe: its number" "$TMP/err" "linha $bad: registro \"Q\""
  if [ -e "$TMP/gen4.ret" ]; then fail "bad row far in: a file was written"; else pass; fi

  # a bad row from a pipe whose writer is idle in the middle of a later line
  # is told at once
  # (more of that line than a pipe holds, so it is still coming when the
  # bad row is read)
  mkfifo "$TMP/idle.fifo"
  {
    head -3 "$TMP/gen.jsonl"
    echo '{"line": 4, "record": "Q", "fields": {}}'
    head -c 300000 /dev/zero | tr '\0' x
  } >"$TMP/partial.jsonl"
  setsid bash -c 'cat "$1"; sleep 60' _ "$TMP/partial.jsonl" >"$TMP/idle.fifo" &
  writer=$!
  check "bad row, idle pipe" 1 timeout 10 "$CLI" encode "$TMP/gen.rvl" "$TMP/idle.fifo" --out "$TMP/gen5.ret"
  expect_text "bad row, idle pipe: its number" "$TMP/err" "linha 4: registro \"Q\""
  kill -- -"$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  rm "$TMP/idle.fifo"

  # a bad row and a full disk: the one met first by rows encoded one by one
  # is told, whatever the threads
  sed "1500s/\"record\": \"[^\"]*\"/\"record\": \"Q\"/" "$TMP/gen.jsonl" >"$TMP/bad1500.jsonl"
  for case in "bad.jsonl 200000" "bad.jsonl 2000000" "bad1500.jsonl 100000"; do
    read -r rows budget <<<"$case"
    RAVELIN_WORKERS=0 RAVELIN_FAIL_WRITES="gen6.ret:28:$budget" LD_PRELOAD=$FAILWRITE "$CLI" encode "$TMP/gen.rvl" "$TMP/$rows" --out "$TMP/gen6.ret" 2>"$TMP/err1"
    RAVELIN_FAIL_WRITES="gen6.ret:28:$budget" LD_PRELOAD=$FAILWRITE check "$rows, full disk after $budget bytes" 1 "$CLI" encode "$TMP/gen.rvl" "$TMP/$rows" --out "$TMP/gen6.ret"
    expect_same "$rows, full disk after $budget bytes: the same told" "$TMP/err" "$TMP/err1"
  done
  expect_text "a bad row before the first full piece is told" "$TMP/err" "linha 1500:"

  # a full disk while the rows' writer keeps its end open: told at once, not
  # after the input ends. Rows for a little more than the first 1 MiB block,
  # so more input is still awaited when the writing fails.
  mkfifo "$TMP/rows.fifo"
  exec 3<>"$TMP/rows.fifo"
  head -5000 "$TMP/gen.jsonl" >&3 &
  feeder=$!
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 RAVELIN_FAIL_WRITES=gen3.ret:28:5000 LD_PRELOAD=$FAILWRITE check "full disk, rows still coming" 1 timeout 60 "$CLI" encode "$TMP/gen.rvl" "$TMP/rows.fifo" --out "$TMP/gen3.ret"
  expect_text "full disk, rows still coming: reason" "$TMP/err" "No space left on device"
  kill "$feeder" 2>/dev/null
  wait "$feeder" 2>/dev/null
  exec 3>&-
  expect_no_temp "full disk, rows still coming: no temporary" "$TMP"
  rm "$TMP/rows.fifo"
fi

section "standard output"
# --out -: standard output gets the file on the terms of --out FILE, whole
# once every row encoded and read back, or nothing: rows before a failing
# row (here past the first blocks) are not left there as if they were the file
{ sed -n 1,2p "$TMP/iso.jsonl"; sed -n 3p "$TMP/iso.jsonl" | awk '{ for (i = 0; i < 20000; i++) print }'
  sed -n 3p "$TMP/iso.jsonl" | sed 's/"VALOR_TITULO": "[^"]*"/"VALOR_TITULO": "12.345"/'
  sed -n '4,$p' "$TMP/iso.jsonl"; } >"$TMP/many_bad.jsonl"
mkdir -p "$TMP/held"
for workers in 0 4; do
  check "stdout, a bad row after many ($workers workers)" 1 env RAVELIN_WORKERS=$workers TMPDIR="$TMP/held" "$CLI" encode "$LAYOUT" "$TMP/many_bad.jsonl" --out - --iso
  expect_text "stdout, a bad row after many: told" "$TMP/err" 'many_bad.jsonl, linha 20003: registro "T", campo VALOR_TITULO'
  if [ -s "$TMP/out" ]; then fail "stdout, a bad row after many ($workers workers): $(wc -c <"$TMP/out") bytes written"; else pass; fi
  check "stdout, a misplaced row ($workers workers)" 1 env RAVELIN_WORKERS=$workers TMPDIR="$TMP/held" "$CLI" encode "$LAYOUT" "$TMP/order.jsonl" --out - --iso
  if [ -s "$TMP/out" ]; then fail "stdout, a misplaced row ($workers workers): $(wc -c <"$TMP/out") bytes written"; else pass; fi
done
check "stdout, the whole file" 0 env TMPDIR="$TMP/held" "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out - --iso
expect_same "stdout, the whole file: as --out FILE" "$TMP/out" "$TMP/iso.ret"
# a pipe's reader gets it too
env TMPDIR="$TMP/held" "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out - --iso | cat >"$TMP/piped.ret"
expect_same "stdout through a pipe: as --out FILE" "$TMP/piped.ret" "$TMP/iso.ret"
if [ -z "$(ls -A "$TMP/held")" ]; then pass; else fail "stdout: held bytes left in TMPDIR: $(ls -A "$TMP/held")"; fi
# where the file is held cannot be written: told, and nothing on stdout
check "stdout, TMPDIR missing" 1 env TMPDIR="$TMP/nope" "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out - --iso
expect_text "stdout, TMPDIR missing: told" "$TMP/err" "$TMP/nope"
if [ -s "$TMP/out" ]; then fail "stdout, TMPDIR missing: bytes written"; else pass; fi
if [ -w /dev/full ] && [ -n "${FAILWRITE:-}" ]; then
  # a full disk where the file is held (the shim fails every write of it)
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 RAVELIN_FAIL_WRITES="held:28:1000" LD_PRELOAD=$FAILWRITE check "stdout, held file full" 1 env TMPDIR="$TMP/held" "$CLI" encode "$LAYOUT" "$TMP/iso.jsonl" --out - --iso
  if [ -s "$TMP/out" ]; then fail "stdout, held file full: bytes written"; else pass; fi
fi
# standard output full (/dev/full): told, exit 1
check "stdout full" 1 bash -c '"$1" encode "$2" "$3" --out - --iso >/dev/full' _ "$CLI" "$LAYOUT" "$TMP/iso.jsonl"
expect_text "stdout full: reason" "$TMP/err" "No space left on device"

finish "encode cli"
