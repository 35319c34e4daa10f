#!/usr/bin/env bash
# ravelin-cli lint and identify as a user runs them.
# Usage: lint_test.sh RAVELIN_CLI TEST_DATA_DIR EXAMPLES_DIR [RAVELIN_BENCH_GEN]
set -u
CLI=$1
DATA=$2
EXAMPLES=$3
GEN=${4:-}
source "$(dirname "$0")/testlib.sh"

SAMPLE=$EXAMPLES/banco-ravelin-retorno.rvl
BAD=$DATA/lint-problems.rvl

section "lint"
# lint: a clean layout prints nothing; errors give exit 1, one problem a line.
check lint-clean 0 "$CLI" lint "$SAMPLE"
[ -s "$TMP/out" ] && { failed=$((failed + 1)); echo "FAIL lint-clean printed:"; cat "$TMP/out"; }
check lint-bad 1 "$CLI" lint "$BAD"
expect_line lint-place "$TMP/out" 4 \
  "aviso: $BAD, linha 2, registro \"1 DETALHE\", colunas 22-23, campo 3 Nome: o nome difere do campo 2 \"NOME\" só em maiúsculas e minúsculas."
expect_text lint-severity "$TMP/out" "erro: $BAD, linha 2, registro \"1 DETALHE\": as entradas somam 31 bytes; LINESIZE declara 30."
check lint-warnings-only 0 "$CLI" lint "$DATA/worked.rvl"
expect_text lint-warning "$TMP/out" "aviso: $DATA/worked.rvl, linha 1: o layout tem registros de detalhe e nenhum header."
check lint-json 1 "$CLI" lint "$BAD" --format json
if jq -e -s 'length == 11 and (map(.severity) | index("info")) != null and .[3].field == "Nome" and .[3].columns == [22, 23]' "$TMP/out" >/dev/null; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL lint-json: not the expected JSON lines:"
  cat "$TMP/out"
fi
check lint-usage 2 "$CLI" lint
check lint-bad-format 2 "$CLI" lint "$SAMPLE" --format xml
check lint-folder 1 "$CLI" lint "$DATA"
expect_text lint-folder-why "$TMP/err" "é uma pasta"

section "kept items"
# Items the editor does not know: resave keeps them where they stood, lint
# names each as info; the bank rules are known and not named.
KEPT=$DATA/kept-items.rvl
check resave-kept 0 "$CLI" resave "$KEPT" "$TMP/kept.rvl"
expect_same resave-kept-bytes "$KEPT" "$TMP/kept.rvl"
check lint-kept 0 "$CLI" lint "$KEPT"
expect_line lint-kept-field "$TMP/out" 3 \
  "info: $KEPT, linha 3, registro \"1 DETALHE\", colunas 2-9, campo 2 NN: o item ORIGEM=X não é conhecido do editor nem do decodificador, que o ignoram; é gravado de volta como está."
# NN's bank rule (CHECK=MOD11) is a known item: not listed.
if grep -q CHECK "$TMP/out"; then fail "lint-kept-rule: a bank rule listed"; else pass; fi
expect_text lint-kept-format "$TMP/out" "info: $KEPT, linha 1: o grupo VERSION=\"2\" não é conhecido"
expect_text lint-kept-record "$TMP/out" "info: $KEPT, linha 3, registro \"1 DETALHE\": o grupo BANK=341"
expect_text lint-kept-text "$TMP/out" "info: $KEPT, linha 4, registro \"9 TRAILER\", colunas 2-9, campo 2: o item FILL='#48'"

section "identify"
# identify: the right layout first; "nenhum" when none reads the file.
check identify-sample 0 "$CLI" identify "$EXAMPLES/banco-ravelin-retorno.ret" "$DATA" "$EXAMPLES"
expect_line identify-first "$TMP/out" 1 "1. $SAMPLE: 100% das linhas (10 de 10), sem problemas"
printf 'nada que algum layout leia\r\n' >"$TMP/none.txt"
check identify-none 1 "$CLI" identify "$TMP/none.txt" "$EXAMPLES" "$DATA/worked.rvl"
expect_text identify-nenhum "$TMP/out" "nenhum: nenhum layout lê o arquivo inteiro sem problemas"
check identify-usage 2 "$CLI" identify "$TMP/none.txt"
# Once a layout reads the file cleanly, the others are left at their first problem.
check identify-after-clean 0 "$CLI" identify "$EXAMPLES/banco-ravelin-retorno.ret" "$SAMPLE" "$DATA/worked.rvl"
expect_line identify-after-clean-left "$TMP/out" 2 "2. $DATA/worked.rvl: 0% das linhas (0 de 1), pelo menos 1 problema(s), leitura interrompida na linha 1; o primeiro: $EXAMPLES/banco-ravelin-retorno.ret, linha 1: a linha passa de 30 bytes: mais que qualquer tipo de registro do layout declara"
printf 'LINETERMINATOR="CRLF"\r\nLINEID="X",CLASS=1,TEXT="X";SIZE=1,FIELD=A;SIZE=239;FORMAT=A\r\n' >"$TMP/x240.rvl"
check identify-after-clean-first 0 "$CLI" identify "$EXAMPLES/banco-ravelin-retorno.ret" "$SAMPLE" "$TMP/x240.rvl"
expect_line identify-after-clean-first-left "$TMP/out" 2 "2. $TMP/x240.rvl: 0% das linhas (0 de 1), pelo menos 1 problema(s), leitura interrompida na linha 1; o primeiro: $EXAMPLES/banco-ravelin-retorno.ret, linha 1: nenhum tipo de registro reconhece a linha (início: \"99900000         212\")"
# A file without line ends that a layout of records back to back reads: a
# layout of lines is left at once (its first line is longer than any of its
# record types), not after reading the whole file as one line.
printf 'DATEFORMAT="ddmmyyyy"\r\nLINEID="",CLASS=1,FIELD=A;SIZE=4;FORMAT=A\r\n' >"$TMP/b2b.rvl"
head -c 4000 /dev/zero | tr '\0' a >"$TMP/b2b.txt"
check identify-no-line-ends 0 "$CLI" identify "$TMP/b2b.txt" "$TMP/b2b.rvl" "$DATA/worked.rvl"
expect_line identify-no-line-ends-left "$TMP/out" 2 "2. $DATA/worked.rvl: 0% das linhas (0 de 1), pelo menos 1 problema(s), leitura interrompida na linha 1; o primeiro: $TMP/b2b.txt, linha 1: a linha passa de 30 bytes: mais que qualquer tipo de registro do layout declara"
# A layout's name in upper case counts; a folder that cannot be read is said
# with the system's reason (as a user without access: root reads any folder).
mkdir -p "$TMP/upper" "$TMP/closed"
cp "$SAMPLE" "$TMP/upper/SAMPLE.RVL"
check identify-upper 0 "$CLI" identify "$EXAMPLES/banco-ravelin-retorno.ret" "$TMP/upper"
expect_line identify-upper-first "$TMP/out" 1 "1. $TMP/upper/SAMPLE.RVL: 100% das linhas (10 de 10), sem problemas"
cp "$SAMPLE" "$TMP/closed/a.rvl"
chmod 0711 "$TMP"
chmod 0 "$TMP/closed"
as_user=()
[ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
check identify-closed 1 "${as_user[@]}" "$CLI" identify "$EXAMPLES/banco-ravelin-retorno.ret" "$TMP/closed"
expect_text identify-closed-why "$TMP/err" "não foi possível ler a pasta $TMP/closed: Permission denied"
chmod 0700 "$TMP/closed"
section "identify, long files"
# A file that goes wrong after its tenth line: each layout is left after its
# first 200 problems, says so, and ranks by the share of the lines it read.
for i in $(seq 5000); do printf 'nada que algum layout leia\r\n'; done >"$TMP/long-none.txt"
cat "$EXAMPLES/banco-ravelin-retorno.ret" "$TMP/long-none.txt" >"$TMP/sample-then-none.ret"
check identify-stopped 1 "$CLI" identify "$TMP/sample-then-none.ret" "$DATA/worked.rvl" "$SAMPLE"
expect_line identify-stopped-rank "$TMP/out" 1 "1. $SAMPLE: 4% das linhas (10 de 210), pelo menos 200 problema(s), leitura interrompida na linha 210; o primeiro: $TMP/sample-then-none.ret, linha 11: nenhum tipo de registro reconhece a linha (início: \"nada que algum layou\")"
expect_line identify-stopped-last "$TMP/out" 2 "2. $DATA/worked.rvl: 0% das linhas (0 de 200), pelo menos 200 problema(s), leitura interrompida na linha 200; o primeiro: $TMP/sample-then-none.ret, linha 1: nenhum tipo de registro reconhece a linha (início: \"99900000         212\")"
expect_text identify-stopped-nenhum "$TMP/out" "nenhum: nenhum layout lê o arquivo inteiro sem problemas"
if [ -n "$GEN" ]; then
  "$GEN" "$TMP/gen.ret" 2 >/dev/null
  check identify-generated 0 "$CLI" identify "$TMP/gen.ret" "$DATA" "$EXAMPLES"
  expect_text identify-generated-first "$TMP/out" "1. $SAMPLE: 100% das linhas"
fi

section "lint, blank lines"
# blank lines and comments between the record types: lint says nothing, as
# check and resave do; each problem keeps its own line
awk 'NR == 2 { printf "\r\n// registros\r\n" } NR == 4 { printf "\r\n" } { print }' "$SAMPLE" >"$TMP/spaced.rvl"
check lint-blank-lines 0 "$CLI" lint "$TMP/spaced.rvl"
if [ -s "$TMP/out" ]; then fail "lint-blank-lines printed: $(cat "$TMP/out")"; else pass; fi
check check-blank-lines 0 "$CLI" check "$TMP/spaced.rvl"

section "identify, padded numbers"
# identify: numbers padded with blanks read, by the number rule decode uses:
# a file decode reads whole is read without problems, and blanks do not stop
# the reading short of a number that does not read
printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="S|N",LINETERMINATOR="CRLF"\r\nLINEID="",LINENAME="D",POSITION=0,CLASS=1,GROUP="",LINESIZE=14,FIELD=V;SIZE=6.2;FORMAT=N;OBSERV="",FIELD=DT;SIZE=8;FORMAT=D;OBSERV=""\r\n' >"$TMP/pad.rvl"
awk 'BEGIN { for (i = 0; i < 300; i++) printf "  123425122020\r\n" }' >"$TMP/pad.txt"
check decode-padded 0 "$CLI" decode "$TMP/pad.rvl" "$TMP/pad.txt"
check identify-padded 0 "$CLI" identify "$TMP/pad.txt" "$TMP/pad.rvl"
expect_text identify-padded-clean "$TMP/out" "pad.rvl: 100% das linhas (300 de 300), sem problemas"
{ cat "$TMP/pad.txt"; printf 'ABC.DE25122020\r\n'; } >"$TMP/pad-bad.txt"
check identify-padded-then-bad 1 "$CLI" identify "$TMP/pad-bad.txt" "$TMP/pad.rvl"
expect_text identify-padded-then-bad-first "$TMP/out" '1 problema(s); o primeiro: '
expect_text identify-padded-then-bad-where "$TMP/out" 'pad-bad.txt, linha 301, coluna 1, campo V: Erro codificando número: "ABC.DE"'

finish lint/identify
