#!/usr/bin/env bash
# Bank rules through the real command line: the sample's rows without any
# computed field encode to the sample return file, which passes check; the
# README's spoiled copy gives exactly the README's output; a row whose total
# disagrees is refused and the target stays as it was.
# Usage: rules_test.sh RAVELIN_CLI EXAMPLES_DIR TEST_DATA_DIR README
set -u
CLI=$(realpath "$1")
EXAMPLES=$(realpath "$2")
DATA=$(realpath "$3")
README=$(realpath "$4")
source "$(dirname "$0")/testlib.sh"
LAYOUT="$EXAMPLES/banco-ravelin-regras.rvl"
RET="$EXAMPLES/banco-ravelin-regras.ret"
ROWS="$EXAMPLES/banco-ravelin-regras.jsonl"

# Rows without check digits, counts, sums or sequence numbers give the file
# back, byte for byte, on the reader's thread and on workers alike.
for workers in 0 4; do
  check "encode sample rows ($workers)" 0 env RAVELIN_WORKERS=$workers \
    "$CLI" encode "$LAYOUT" "$ROWS" --out "$TMP/regras-$workers.ret" --iso
  expect_same "sample file ($workers)" "$RET" "$TMP/regras-$workers.ret"
  check "encode fixture rows ($workers)" 0 env RAVELIN_WORKERS=$workers \
    "$CLI" encode "$DATA/rules.rvl" "$DATA/rules-rows.jsonl" --out "$TMP/rules-$workers.txt" --iso
  expect_same "fixture file ($workers)" "$DATA/rules.txt" "$TMP/rules-$workers.txt"
done
check "sample passes check" 0 "$CLI" check "$LAYOUT" "$RET"
expect_line "sample check lines" "$TMP/out" 1 "ok: 10 linhas"
check "sample layout lint" 0 "$CLI" lint "$LAYOUT"
if grep -q '^erro\|^aviso' "$TMP/out"; then fail "sample layout lint: $(cat "$TMP/out")"; else pass; fi

# The README's spoiled copy, run as it is written there, in the folder
# where it is written.
(
  cd "$TMP" &&
    LC_ALL=C sed -e '2s/^\(.\{32\}\)5/\19/' -e '9s/^\(.\{17\}\)000008/\1000009/' "$RET" >estragado.ret
)
(cd "$TMP" && "$CLI" check "$LAYOUT" estragado.ret >check.out 2>&1)
status=$?
[ "$status" = 1 ] && pass || fail "spoiled check: exit $status"
grep -A2 '^Regras do banco: 2 ocorrências$' "$README" >"$TMP/readme.out"
expect_same "spoiled check says what the README shows" "$TMP/readme.out" "$TMP/check.out"
[ "$(wc -l <"$TMP/readme.out")" = 3 ] && pass || fail "README block: $(cat "$TMP/readme.out")"

# A given total that disagrees is refused with the row, field, value and what
# belongs there; the target is not touched.
sed '9s/"fields": {/"fields": {"VALOR_SIMPLES": "15483.58", /' "$ROWS" >"$TMP/total.jsonl"
printf 'old' >"$TMP/target.ret"
check "wrong total refused" 1 "$CLI" encode "$LAYOUT" "$TMP/total.jsonl" --out "$TMP/target.ret" --iso
expect_line "wrong total message" "$TMP/err" 1 \
  "$TMP/total.jsonl, linha 9: registro \"5\", campo VALOR_SIMPLES, valor \"00000000001548358\": esperado 00000000001548357 (soma de VALOR_TITULO desde o registro 1)"
[ "$(cat "$TMP/target.ret")" = old ] && pass || fail "target changed after a refusal"
# The same total given right is taken.
sed '9s/"fields": {/"fields": {"VALOR_SIMPLES": "15483.57", "QTD_REGISTROS": "8", /' "$ROWS" >"$TMP/right.jsonl"
check "right total taken" 0 "$CLI" encode "$LAYOUT" "$TMP/right.jsonl" --out "$TMP/right.ret" --iso
expect_same "right total file" "$RET" "$TMP/right.ret"
# A wrong check digit given is refused too.
sed '3s/"NOSSO_NUMERO": "\([0-9]*\)"/"NOSSO_NUMERO": "\1", "DV_NOSSO_NUMERO": "P"/' "$ROWS" >"$TMP/dv.jsonl"
check "wrong digit refused" 1 "$CLI" encode "$LAYOUT" "$TMP/dv.jsonl" --out "$TMP/dv.ret" --iso
expect_text "wrong digit message" "$TMP/err" "linha 3: registro \"T\", campo DV_NOSSO_NUMERO, valor \"P\": dígito verificador P, esperado 9 (módulo 11)"

# A layout with a rule encode cannot use is refused before anything is
# written: the file would lack what the rule computes.
sed 's/COUNT="lines since 1"/COUNT="lines since 7"/' "$LAYOUT" >"$TMP/bad.rvl"
check "unusable rule refused" 1 "$CLI" encode "$TMP/bad.rvl" "$ROWS" --out "$TMP/never.ret" --iso
expect_text "unusable rule message" "$TMP/err" \
  "$TMP/bad.rvl, linha 6: registro \"5\", campo QTD_REGISTROS: COUNT=\"lines since 7\": nenhum tipo de registro tem o identificador \"7\""
[ ! -e "$TMP/never.ret" ] && pass || fail "a file was written for a refused layout"
# check of the layout alone warns of it.
check "unusable rule in layout check" 0 "$CLI" check "$TMP/bad.rvl"
expect_line "unusable rule layout warning" "$TMP/out" 2 \
  "aviso: $TMP/bad.rvl, linha 6, campo QTD_REGISTROS: COUNT=\"lines since 7\": nenhum tipo de registro tem o identificador \"7\" (check não aplica esta regra; encode recusa o layout)"
# check says the same of the layout and still applies the other rules.
check "unusable rule in check" 1 "$CLI" check "$TMP/bad.rvl" "$RET"
expect_line "unusable rule in check message" "$TMP/out" 2 \
  "  $TMP/bad.rvl, linha 6, registro \"5 TRAILER DE LOTE\", campo QTD_REGISTROS: COUNT=\"lines since 7\": nenhum tipo de registro tem o identificador \"7\""

# decode --codes: after each field with CODES, NAME_significado holds the
# value's meaning (empty for a value the table lacks); without the option
# the rows stay as they were. Lines 3, 5 and 7 are given other codes, one
# of them outside the table.
section "decode --codes"
LC_ALL=C sed -e '3s/^\(.\{15\}\)06/\102/' -e '5s/^\(.\{15\}\)06/\199/' -e '7s/^\(.\{15\}\)06/\128/' \
  "$RET" >"$TMP/codes.ret"
"$CLI" decode "$LAYOUT" "$TMP/codes.ret" >"$TMP/plain.jsonl"
for mode in "RAVELIN_WORKERS=0" "RAVELIN_WORKERS=4" "RAVELIN_FIELD_EVENTS=1"; do
  check "decode --codes ($mode)" 0 env $mode "$CLI" decode "$LAYOUT" "$TMP/codes.ret" --codes
  cp "$TMP/out" "$TMP/codes.jsonl"
  grep -o '"line": [0-9]*\|"MOVIMENTO[^,]*' "$TMP/codes.jsonl" | paste -sd' ' >"$TMP/meanings"
  expect_line "meanings by line ($mode)" "$TMP/meanings" 1 \
    '"line": 1 "line": 2 "line": 3 "MOVIMENTO": "02" "MOVIMENTO_significado": "Entrada confirmada" "line": 4 "MOVIMENTO": "06" "MOVIMENTO_significado": "Liquidação" "line": 5 "MOVIMENTO": "99" "MOVIMENTO_significado": "" "line": 6 "MOVIMENTO": "06" "MOVIMENTO_significado": "Liquidação" "line": 7 "MOVIMENTO": "28" "MOVIMENTO_significado": "Débito de tarifas" "line": 8 "MOVIMENTO": "06" "MOVIMENTO_significado": "Liquidação" "line": 9 "line": 10'
  # Nothing else changes: without the added keys, the rows are the plain ones.
  sed 's/, "MOVIMENTO_significado": "[^"]*"//' "$TMP/codes.jsonl" >"$TMP/stripped.jsonl"
  expect_same "only the meanings added ($mode)" "$TMP/plain.jsonl" "$TMP/stripped.jsonl"
done
mkdir -p "$TMP/csv-plain" "$TMP/csv-codes"
check "csv plain" 0 "$CLI" decode "$LAYOUT" "$TMP/codes.ret" --format csv --out "$TMP/csv-plain"
check "csv --codes" 0 "$CLI" decode "$LAYOUT" "$TMP/codes.ret" --format csv --out "$TMP/csv-codes" --codes
expect_line "csv T header" "$TMP/csv-codes/T.csv" 1 \
  "$(sed -n 1p "$TMP/csv-plain/T.csv" | sed 's/,MOVIMENTO,/,MOVIMENTO,MOVIMENTO_significado,/')"
cut -d, -f4,5 "$TMP/csv-codes/T.csv" | paste -sd'|' >"$TMP/tcols"
expect_line "csv T meanings" "$TMP/tcols" 1 "MOVIMENTO,MOVIMENTO_significado|02,Entrada confirmada|99,|28,Débito de tarifas"
cut -d, -f4,5 "$TMP/csv-codes/U.csv" | paste -sd'|' >"$TMP/ucols"
expect_line "csv U meanings" "$TMP/ucols" 1 "MOVIMENTO,MOVIMENTO_significado|06,Liquidação|06,Liquidação|06,Liquidação"
# The columns after the meaning are the plain file's.
cut -d, -f5 --complement "$TMP/csv-codes/T.csv" >"$TMP/t-stripped.csv"
expect_same "csv T otherwise the same" "$TMP/csv-plain/T.csv" "$TMP/t-stripped.csv"
for id in 0 1 5 9; do
  expect_same "csv $id has no CODES, unchanged" "$TMP/csv-plain/$id.csv" "$TMP/csv-codes/$id.csv"
done
# A layout without CODES: the same bytes with and without the option.
PLAIN_L="$EXAMPLES/banco-ravelin-retorno.rvl" PLAIN_D="$EXAMPLES/banco-ravelin-retorno.ret"
if grep -qa 'CODES=' "$PLAIN_L"; then fail "banco-ravelin-retorno.rvl has CODES"; else pass; fi
"$CLI" decode "$PLAIN_L" "$PLAIN_D" >"$TMP/nocodes-a.jsonl"
"$CLI" decode "$PLAIN_L" "$PLAIN_D" --codes >"$TMP/nocodes-b.jsonl"
expect_same "no CODES: jsonl the same" "$TMP/nocodes-a.jsonl" "$TMP/nocodes-b.jsonl"
mkdir -p "$TMP/nc-a" "$TMP/nc-b"
"$CLI" decode "$PLAIN_L" "$PLAIN_D" --format csv --out "$TMP/nc-a"
"$CLI" decode "$PLAIN_L" "$PLAIN_D" --format csv --out "$TMP/nc-b" --codes
if diff -r "$TMP/nc-a" "$TMP/nc-b" >/dev/null; then pass; else fail "no CODES: csv differs"; fi
# A data error still ends the run as without the option.
printf 'X\n' >>"$TMP/codes.ret"
check "data error with --codes" 1 "$CLI" decode "$LAYOUT" "$TMP/codes.ret" --codes
"$CLI" decode "$LAYOUT" "$TMP/codes.ret" 2>"$TMP/err-plain" >/dev/null
expect_same "data error message the same" "$TMP/err-plain" "$TMP/err"

finish rules_test
