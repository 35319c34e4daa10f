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

finish rules_test
