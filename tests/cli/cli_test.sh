#!/usr/bin/env bash
# Runs ravelin-cli as a user would and compares what it prints and writes.
# Usage: cli_test.sh RAVELIN_CLI TEST_DATA_DIR EXAMPLES_DIR [FAILWRITE_SHIM]
set -u
CLI=$1
DATA=$2
EXAMPLES=$3
SHIM=${4:-}
# The shim is preloaded beside the sanitizer runtime in the sanitizer build.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}verify_asan_link_order=0
source "$(dirname "$0")/testlib.sh"
expect_no_temp() {  # name, folder (temporary files are hidden: .TARGET.ravelin-...)
  if ls -A "$2" | grep -qE '\.[A-Za-z0-9]{6}$|\.ravelin-'; then
    failed=$((failed + 1))
    echo "FAIL $1: temporary file left:" $(ls -A "$2")
  else
    passed=$((passed + 1))
  fi
}

section "resave"
# resave: the worked example and the sample come back byte for byte
check "resave worked" 0 "$CLI" resave "$DATA/worked.rvl" "$TMP/worked.rvl"
expect_same "resave worked bytes" "$DATA/worked.rvl" "$TMP/worked.rvl"
check "resave sample" 0 "$CLI" resave "$EXAMPLES/banco-ravelin-retorno.rvl" "$TMP/sample.rvl"
expect_same "resave sample bytes" "$EXAMPLES/banco-ravelin-retorno.rvl" "$TMP/sample.rvl"

# resave refuses a layout it cannot read, and leaves the target untouched
echo keep >"$TMP/target.rvl"
check "resave bad" 1 "$CLI" resave "$DATA/bad-line3.rvl" "$TMP/target.rvl"
expect_text "resave bad leaves target" "$TMP/target.rvl" "keep"

section "check"
# check: ok with counts; errors with file and line
check "check ok" 0 "$CLI" check "$DATA/worked.rvl"
expect_text "check ok text" "$TMP/out" "ok: 1 tipos de registro, 3 campos"
check "check bad" 1 "$CLI" check "$DATA/bad-line3.rvl"
expect_text "check bad where" "$TMP/err" "bad-line3.rvl, linha 3: Syntax error in command line"
check "check missing" 1 "$CLI" check "$TMP/nope.rvl"
expect_text "check missing text" "$TMP/err" "Arquivo Inexistente."

section "decode"
# decode: the sample as JSON lines (ISO forms), byte for byte
check "decode jsonl" 0 "$CLI" decode "$EXAMPLES/banco-ravelin-retorno.rvl" "$EXAMPLES/banco-ravelin-retorno.ret" --iso
expect_same "decode jsonl golden" "$TMP/out" "$DATA/sample-iso.jsonl"
# the user's locale decides separators and dates unless --iso
LC_ALL=pt_BR.UTF-8 "$CLI" decode "$EXAMPLES/banco-ravelin-retorno.rvl" "$EXAMPLES/banco-ravelin-retorno.ret" >"$TMP/br"
expect_text "decode pt_BR date" "$TMP/br" '"DATA_OCORRENCIA": "15/12/2026"'
expect_text "decode pt_BR decimal" "$TMP/br" '"VALOR_PAGO": "0000000000152,50"'
# a locale whose separator or short date Windows-1252 cannot hold gives the
# ISO forms for them, not "?" in every value
LC_ALL=ar_EG.UTF-8 "$CLI" decode "$EXAMPLES/banco-ravelin-retorno.rvl" "$EXAMPLES/banco-ravelin-retorno.ret" >"$TMP/ar"
expect_text "decode ar_EG date" "$TMP/ar" '"DATA_OCORRENCIA": "2026-12-15"'
expect_text "decode ar_EG decimal" "$TMP/ar" '"VALOR_PAGO": "0000000000152.50"'

section "decode csv"
# decode csv: one file per record id, header row, RFC 4180 quoting
check "decode csv" 0 "$CLI" decode "$EXAMPLES/banco-ravelin-retorno.rvl" "$EXAMPLES/banco-ravelin-retorno.ret" --format csv --out "$TMP/csv" --iso
expect_text "csv files" <(ls "$TMP/csv" | tr '\n' ' ') "0.csv 1.csv 5.csv 9.csv T.csv U.csv"
expect_text "csv header" "$TMP/csv/U.csv" "BANCO,LOTE,SEQUENCIAL,MOVIMENTO,JUROS_MULTA"
expect_text "csv row" "$TMP/csv/T.csv" "2026-12-10,0000000000150.00,999"
# an id that looks like a path stays a file name inside the folder; a name
# used twice keeps one column with the later value
check "decode unsafe id" 0 "$CLI" decode "$DATA/unsafe-id.rvl" "$DATA/unsafe-id.txt" --format csv --out "$TMP/safe"
expect_text "unsafe id file" <(ls "$TMP/safe") "%2E%2E%2Fx.csv"
expect_text "csv header dedup" "$TMP/safe/%2E%2E%2Fx.csv" 'A,Q'
expect_text "csv quoting" "$TMP/safe/%2E%2E%2Fx.csv" '1,"""a,"'
expect_text "csv duplicate name" "$TMP/safe/%2E%2E%2Fx.csv" '0,"b""c"'
[ ! -e "$TMP/x.csv" ] && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAIL file outside"; }
# a row of one column with an empty value is "", not a blank line that CSV
# readers take for no row, by every path
printf 'LINETERMINATOR="LF"\r\nLINEID="",CLASS=1,FIELD=A;SIZE=3;FORMAT=N\r\n' >"$TMP/one.rvl"
printf '123\n   \n012\n' >"$TMP/one.txt"
printf 'A\r\n123\r\n""\r\n012\r\n' >"$TMP/one-want.csv"
for how in "RAVELIN_WORKERS=0" "RAVELIN_WORKERS=1" "RAVELIN_FIELD_EVENTS=1"; do
  check "one empty column ($how)" 0 env $how "$CLI" decode "$TMP/one.rvl" "$TMP/one.txt" --format csv --out "$TMP/one-$how"
  expect_same "one empty column ($how): rows" "$TMP/one-$how/_.csv" "$TMP/one-want.csv"
done
# every record type of the layout has its file on every run, its header row
# alone when no line has its id: an earlier run's file does not stay beside
# the new ones (B.csv kept the rows of the first run, exit 0)
printf 'LINETERMINATOR="LF"\r\nLINEID="A",CLASS=1,LINESIZE=4,TEXT="A";SIZE=1,FIELD=X;SIZE=3;FORMAT=A\r\nLINEID="B",CLASS=1,LINESIZE=4,TEXT="B";SIZE=1,FIELD=Y;SIZE=3;FORMAT=A\r\nLINEID="C",CLASS=1,LINESIZE=4,TEXT="C";SIZE=1,FIELD=Z;SIZE=3;FORMAT=A\r\n' >"$TMP/ab.rvl"
printf 'Aaaa\nBbbb\nAccc\n' >"$TMP/ab.txt"
printf 'Addd\n' >"$TMP/a.txt"
printf 'X\r\nddd\r\n' >"$TMP/a-want.csv"
for how in "RAVELIN_WORKERS=0" "RAVELIN_WORKERS=1" "RAVELIN_FIELD_EVENTS=1"; do
  check "earlier run ($how)" 0 env $how "$CLI" decode "$TMP/ab.rvl" "$TMP/ab.txt" --format csv --out "$TMP/ab-$how"
  expect_text "earlier run ($how): a type without lines has its header" <(cat "$TMP/ab-$how/C.csv") "Z"
  check "next run ($how)" 0 env $how "$CLI" decode "$TMP/ab.rvl" "$TMP/a.txt" --format csv --out "$TMP/ab-$how"
  expect_same "next run ($how): A.csv" "$TMP/ab-$how/A.csv" "$TMP/a-want.csv"
  expect_same "next run ($how): B.csv is its header alone" "$TMP/ab-$how/B.csv" <(printf 'Y\r\n')
  expect_same "next run ($how): C.csv is its header alone" "$TMP/ab-$how/C.csv" <(printf 'Z\r\n')
  expect_text "next run ($how): the files" <(ls -A "$TMP/ab-$how" | tr '\n' ' ') "A.csv B.csv C.csv "
done
# a field name with accents is UTF-8 in the rows even when no value has one
printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="S|N",LINETERMINATOR="CRLF"\r\nLINEID="a",LINENAME="X",POSITION=0,CLASS=1,GROUP="",LINESIZE=4,FIELD="DESCRI\307\303O";SIZE=4;FORMAT=A;OBSERV=""\r\n' >"$TMP/accent.rvl"
printf 'abcd\r\n' >"$TMP/accent.txt"
check "decode accented name" 0 "$CLI" decode "$TMP/accent.rvl" "$TMP/accent.txt"
expect_line "accented name jsonl" "$TMP/out" 1 '{"line": 1, "record": "a", "fields": {"DESCRIÇÃO": "abcd"}}'
check "decode accented name csv" 0 "$CLI" decode "$TMP/accent.rvl" "$TMP/accent.txt" --format csv --out "$TMP/accent"
expect_line "accented name csv" "$TMP/accent/a.csv" 1 $'DESCRIÇÃO\r'

section "decode errors"
# decode errors: the message, exit 1, and what came before is written
# line 3's segment letter T becomes X
LC_ALL=C sed '3s/^\(.\{13\}\)T/\1X/' "$EXAMPLES/banco-ravelin-retorno.ret" >"$TMP/bad.ret"
check "decode unknown id" 1 "$CLI" decode "$EXAMPLES/banco-ravelin-retorno.rvl" "$TMP/bad.ret"
expect_text "decode unknown id message" "$TMP/err" "Detail 3 not found"
expect_text "decode unknown id keeps earlier lines" "$TMP/out" '"line": 2,'
check "decode bad layout" 1 "$CLI" decode "$DATA/bad-line3.rvl" "$EXAMPLES/banco-ravelin-retorno.ret"
expect_text "decode bad layout where" "$TMP/err" "bad-line3.rvl, linha 3: Syntax error in command line"
check "decode missing data" 1 "$CLI" decode "$DATA/worked.rvl" "$TMP/none.ret"

# an error inside a line: the outputs hold whole rows only, up to the line
# before; the message says where
check "decode cut row" 1 "$CLI" decode "$DATA/cut-row.rvl" "$DATA/cut-row.txt" --iso
expect_text "cut row message" "$TMP/err" "cut-row.txt: Erro na linha 2, coluna 7:"
if [ "$(wc -l <"$TMP/out")" = 1 ] && awk '!/^\{.*\}\}$/ { bad = 1 } END { exit bad }' "$TMP/out" &&
  [ "$(tail -c 1 "$TMP/out" | od -An -c | tr -d ' ')" = '\n' ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL cut row jsonl:"
  od -c "$TMP/out" | tail -3
fi
# CSV files are replaced only when the whole file decoded: a failed run
# leaves the folder of an earlier run as it was
tail -c 16 "$DATA/cut-row.txt" >"$TMP/cut-row-ok.txt"
check "decode first rows csv" 0 "$CLI" decode "$DATA/cut-row.rvl" "$TMP/cut-row-ok.txt" --iso --format csv --out "$TMP/cut"
cp "$TMP/cut/1.csv" "$TMP/cut-before.csv"
check "decode cut row csv" 1 "$CLI" decode "$DATA/cut-row.rvl" "$DATA/cut-row.txt" --iso --format csv --out "$TMP/cut"
expect_text "cut row csv message" "$TMP/err" "cut-row.txt: Erro na linha 2, coluna 7:"
expect_same "cut row csv keeps the earlier file" "$TMP/cut-before.csv" "$TMP/cut/1.csv"
expect_no_temp "cut row csv" "$TMP/cut"
check "decode cut row csv, empty folder" 1 "$CLI" decode "$DATA/cut-row.rvl" "$DATA/cut-row.txt" --iso --format csv --out "$TMP/cut2"
[ -z "$(ls -A "$TMP/cut2")" ] && passed=$((passed + 1)) || {
  failed=$((failed + 1))
  echo "FAIL cut row csv into an empty folder wrote:" $(ls -A "$TMP/cut2")
}

section "outputs that are inputs"
# An output that is an input (the same file, by a symbolic or a hard link
# too) is refused before anything is written: the input stays whole (it was
# replaced with exit 0)
S=$TMP/same
mkdir -p "$S/csv"
cp "$EXAMPLES/banco-ravelin-retorno.rvl" "$S/l.rvl"
cp "$EXAMPLES/banco-ravelin-retorno.ret" "$S/d.ret"
cp "$EXAMPLES/banco-ravelin-retorno.ret" "$S/csv/U.csv"
cp "$DATA/sample-iso.jsonl" "$S/rows.jsonl"
ln -s l.rvl "$S/sym.rvl"
ln "$S/l.rvl" "$S/hard.rvl"
ln -s ../l.rvl "$S/csv/0.csv"
for f in l.rvl d.ret csv/U.csv rows.jsonl; do cp "$S/$f" "$S/$f.want"; done
while IFS='|' read -r name kept cmd; do
  IFS=';' read -r -a argv <<<"$cmd"
  check "output is an input: $name" 1 "$CLI" "${argv[@]}"
  expect_text "output is an input: $name: told" "$TMP/err" "é também uma entrada do comando"
  expect_same "output is an input: $name: input kept" "$S/$kept" "$S/$kept.want"
  expect_no_temp "output is an input: $name: no temporary" "$S"
  expect_no_temp "output is an input: $name: no temporary in csv" "$S/csv"
done <<EOT
report --out the layout|l.rvl|report;$S/l.rvl;--out;$S/l.rvl
report --out a link to the layout|l.rvl|report;$S/l.rvl;--out;$S/sym.rvl
report --out a hard link of the layout|l.rvl|report;$S/hard.rvl;--out;$S/l.rvl
resave onto itself|l.rvl|resave;$S/l.rvl;$S/l.rvl
resave onto a link|l.rvl|resave;$S/sym.rvl;$S/hard.rvl
encode --out the rows|rows.jsonl|encode;$S/l.rvl;$S/rows.jsonl;--iso;--out;$S/rows.jsonl
encode --out the layout|l.rvl|encode;$S/l.rvl;$S/rows.jsonl;--iso;--out;$S/sym.rvl
decode csv over its data|csv/U.csv|decode;$S/l.rvl;$S/csv/U.csv;--format;csv;--out;$S/csv
decode csv over its layout|l.rvl|decode;$S/l.rvl;$S/d.ret;--format;csv;--out;$S/csv
decode --out its data|d.ret|decode;$S/l.rvl;$S/d.ret;--out;$S/d.ret
EOT
check "output is an input: encode - from the target" 1 sh -c '"$1" encode "$2" - --iso --out "$3" <"$3"' _ "$CLI" "$S/l.rvl" "$S/rows.jsonl"
expect_same "output is an input: encode - from the target: kept" "$S/rows.jsonl" "$S/rows.jsonl.want"
[ "$(ls "$S/csv")" = "$(printf '0.csv\nU.csv\nU.csv.want')" ] && pass || fail "output is an input: csv files written: $(ls "$S/csv")"

section "check with data"
# check with a data file
check "check data ok" 0 "$CLI" check "$EXAMPLES/banco-ravelin-retorno.rvl" "$EXAMPLES/banco-ravelin-retorno.ret"
expect_text "check data ok text" "$TMP/out" "ok: 10 linhas"
expect_text "check data counts" "$TMP/out" 'registro 3 (LINEID "T"): 3 linhas'
iconv -f WINDOWS-1252 -t UTF-8 "$EXAMPLES/banco-ravelin-retorno.ret" >"$TMP/utf8.ret"
check "check utf8 data" 1 "$CLI" check "$EXAMPLES/banco-ravelin-retorno.rvl" "$TMP/utf8.ret"
expect_text "check utf8 length" "$TMP/out" "linha 1: a linha tem 243 bytes"
expect_text "check utf8 bytes" "$TMP/out" "linha 1, coluna 79, campo NOME_EMPRESA"
# past the conversion error of line 1 the decoder goes on, to what ends it
expect_text "check utf8 decoder goes on" "$TMP/out" 'Erro ao decodificar: 2 ocorrências'
# and ends at the line end that falls inside the second line's fields (the
# first is longer than declared), rather than read on shifted
expect_text "check utf8 decoder end" "$TMP/out" 'utf8.ret, linha 2, coluna 1, campo BANCO: Fim de linha (CR) depois de 1 byte(s)'
# every conversion error is listed, as many as the other kinds, with the total
{ printf '1Rio  25122020\r\n'; for _ in $(seq 22); do printf '1Natal99132020\r\n'; done; printf '1Belem31042020\r\n'; } >"$TMP/dates.txt"
check "check lists every conversion error" 1 "$CLI" check "$DATA/cut-row.rvl" "$TMP/dates.txt"
expect_text "check conversion errors total" "$TMP/out" "Erro ao decodificar: 23 ocorrências"
expect_text "check conversion error where" "$TMP/out" 'dates.txt, linha 2, coluna 7, campo DATA: Erro codificando data: "99132020"'
expect_text "check conversion errors bounded" "$TMP/out" "linha 21, coluna 7"
expect_text "check conversion errors rest" "$TMP/out" "... e mais 3"

section "report"
# report: the export text of the layout, to stdout or a file
printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="T|F",LINETERMINATOR="CRLF"\r\nLINEID="0",LINENAME="HEADER",POSITION=0,CLASS=0,GROUP="",LINESIZE=40,FIELD=TIPO_REGISTRO;SIZE=1.0;FORMAT=N;OBSERV="",FIELD=OPERACAO;SIZE=7;FORMAT=A;OBSERV="",FIELD=DATA_GERACAO;SIZE=6;FORMAT=D;OBSERV="",FIELD=VALOR;SIZE=13.2;FORMAT=N;OBSERV="",FIELD=ATIVO;SIZE=1;FORMAT=B;OBSERV="",TEXT="BRANCOS";SIZE=12;OBSERV=""\r\n' >"$TMP/header.rvl"
sed -e 's/TIPO REGISTRO/TIPO_REGISTRO/' -e 's/DATA GERACAO /DATA_GERACAO /' "$DATA/report-worked.txt" >"$TMP/expected-report.txt"
check "report stdout" 0 "$CLI" report "$TMP/header.rvl"
expect_same "report bytes" "$TMP/out" "$TMP/expected-report.txt"
check "report file" 0 "$CLI" report "$TMP/header.rvl" --out "$TMP/report.txt"
expect_same "report file bytes" "$TMP/report.txt" "$TMP/expected-report.txt"
check "report bad layout" 1 "$CLI" report "$DATA/bad-line3.rvl"
check "report no layout" 2 "$CLI" report

section "usage"
# usage errors
check "no args" 2 "$CLI"
check "unknown" 2 "$CLI" frobnicate
check "check no file" 2 "$CLI" check
check "resave one arg" 2 "$CLI" resave "$DATA/worked.rvl"
check "decode bad format" 2 "$CLI" decode "$DATA/worked.rvl" x --format xml
check "decode one file" 2 "$CLI" decode "$DATA/worked.rvl"

# The command line itself. --help of each command goes to standard output
# (exit 0, nothing on standard error); a usage error says what is wrong and
# the command's usage on standard error (exit 2, nothing on standard output).
L=$EXAMPLES/banco-ravelin-retorno.rvl
D=$EXAMPLES/banco-ravelin-retorno.ret
# --version says the project's version, as the top CMakeLists.txt sets it
VERSION=$(sed -n 's/^project(ravelin VERSION \([0-9.]*\).*/\1/p' "$EXAMPLES/../CMakeLists.txt")
while IFS='#' read -r name want says cmd; do
  IFS=';' read -r -a argv <<<"$cmd"
  check "$name" "$want" "$CLI" "${argv[@]}"
  if [ "$want" = 0 ]; then said=$TMP/out quiet=$TMP/err; else said=$TMP/err quiet=$TMP/out; fi
  expect_text "$name says" "$said" "$says"
  if [ -s "$quiet" ]; then fail "$name: wrote on the other stream:"; sed 's/^/  /' "$quiet"; else pass; fi
  case "$want:${argv[0]}" in
  2:check | 2:decode | 2:lint | 2:identify | 2:encode | 2:resave | 2:report)
    expect_text "$name shows the usage" "$TMP/err" "Uso: ravelin-cli ${argv[0]} " ;;
  esac
done <<EOT
help#0#ravelin-cli COMANDO --help#--help
help of check#0#  ravelin-cli check LAYOUT.rvl DADOS#check;--help
help of decode#0#  --format jsonl|csv#decode;--help
help of decode, short#0#  -h, --help#decode;-h
help of decode after its files#0#  --out ARQUIVO|PASTA#decode;$L;$D;--help
help of decode by name#0#  --iso#help;decode
help of lint#0#  --format text|json#lint;--help
help of identify#0#  ravelin-cli identify DADOS LAYOUT.rvl|PASTA...#identify;--help
help of encode#0#  --out DADOS#encode;--help
help of resave#0#  ravelin-cli resave IN.rvl OUT.rvl#resave;--help
help of report#0#  --out ARQUIVO#report;--help
version#0#ravelin-cli $VERSION#--version
version in the help#0#  ravelin-cli --version#--help
version takes nothing#2#argumento a mais: x#--version;x
unknown option#2#ravelin-cli: opção desconhecida: --bogus#decode;$L;$D;--bogus
unknown option with a value#2#opção desconhecida: --strict#lint;$L;--strict=yes
unknown option, one dash#2#opção desconhecida: -x.rvl#check;-x.rvl
missing value of --out#2#falta o valor de --out (ARQUIVO)#report;$L;--out
missing value of --format#2#falta o valor de --format (jsonl|csv|xlsx|sqlite)#decode;$L;$D;--format
missing value of encode --out#2#falta o valor de --out (DADOS)#encode;$L;-;--out
value to a flag#2#--iso não leva valor#decode;$L;$D;--iso=sim
too few: decode#2#decode precisa de LAYOUT.rvl e DADOS#decode;$L
too few: resave#2#resave precisa de IN.rvl e OUT.rvl#resave;$L
too few: identify#2#identify precisa de DADOS e ao menos um LAYOUT.rvl ou PASTA#identify;$D
too few: lint#2#lint precisa de LAYOUT.rvl#lint
too few: check#2#check precisa de LAYOUT.rvl [DADOS]#check
too many: check#2#argumento a mais: demais#check;$L;$D;demais
too many: decode#2#argumento a mais: demais#decode;$L;$D;demais
too many: report#2#argumento a mais: demais#report;$L;demais
too many: lint#2#argumento a mais: demais#lint;$L;demais;outro
encode without --out#2#encode precisa de --out DADOS#encode;$L;-
unknown format of lint#2#formato desconhecido: xml#lint;$L;--format;xml
unknown command#2#comando desconhecido: frobnicate#frobnicate
repeated --out#2#opção repetida: --out#decode;$L;$D;--out;$TMP/a.jsonl;--out;$TMP/b.jsonl
repeated --out=#2#opção repetida: --out#report;$L;--out=$TMP/rep-a.txt;--out=$TMP/rep-b.txt
repeated --out of encode#2#opção repetida: --out#encode;$L;-;--out;$TMP/a.ret;--out;$TMP/b.ret
repeated flag#2#opção repetida: --iso#decode;$L;$D;--iso;--iso
repeated --format#2#opção repetida: --format#lint;$L;--format;json;--format;json
csv to standard output#2#--format csv grava uma pasta de arquivos, não a saída padrão (-)#decode;$L;$D;--format;csv;--out;-
empty --out of report#2#valor vazio em --out#report;$L;--out=
empty --out of decode#2#valor vazio em --out#decode;$L;$D;--out=
empty --out of encode#2#valor vazio em --out#encode;$L;-;--out=
empty --format#2#valor vazio em --format#decode;$L;$D;--format=
EOT
for f in a.jsonl b.jsonl rep-a.txt rep-b.txt a.ret b.ret; do [ ! -e "$TMP/$f" ] && pass || fail "a usage error wrote $f"; done

section "--out"
# --out means the same for every command that takes it: "-" is standard
# output, any other name a file (decode wrote its rows to standard output
# whatever --out said; encode and report wrote a file named "-")
O=$TMP/outs
HERE_CLI=$(realpath "$CLI") AL=$(realpath "$L") AD=$(realpath "$D") AE=$(realpath "$EXAMPLES")
mkdir -p "$O"
"$CLI" decode "$L" "$D" --iso >"$O/rows.want"
"$CLI" report "$L" >"$O/report.want"
"$CLI" encode "$L" "$EXAMPLES/banco-ravelin-remessa.jsonl" --iso --out "$O/data.want"
while IFS='|' read -r name want cmd; do
  IFS=';' read -r -a argv <<<"$cmd"
  check "$name" 0 env -C "$O" "$HERE_CLI" "${argv[@]}"
  if [ "${argv[-1]}" = - ]; then
    expect_same "$name: standard output" "$TMP/out" "$O/$want"
  else
    expect_same "$name: the file" "$O/${argv[-1]#--out=}" "$O/$want"
    [ -s "$TMP/out" ] && fail "$name: wrote on standard output" || pass
  fi
  [ ! -e "$O/-" ] && pass || fail "$name: a file named -"
done <<EOT
decode --out a file|rows.want|decode;$AL;$AD;--iso;--out;rows.jsonl
decode --out=a file|rows.want|decode;$AL;$AD;--iso;--out=rows2.jsonl
decode --out -|rows.want|decode;$AL;$AD;--iso;--out;-
encode --out -|data.want|encode;$AL;$AE/banco-ravelin-remessa.jsonl;--iso;--out;-
report --out -|report.want|report;$AL;--out;-
EOT
# a decode that fails leaves the file of --out as it was, as it does CSV files
echo "old rows" >"$O/kept.jsonl"
check "decode --out a file, failing" 1 "$CLI" decode "$DATA/cut-row.rvl" "$DATA/cut-row.txt" --iso --out "$O/kept.jsonl"
expect_text "decode --out a file, failing: kept" "$O/kept.jsonl" "old rows"
expect_no_temp "decode --out a file, failing: no temporary" "$O"
# A target of 249 to 255 bytes has a temporary file too (it took 7 bytes
# more, and the name was too long)
for n in 249 252 255; do
  name=$(head -c $((n - 4)) /dev/zero | tr '\0' n)
  check "resave to a name of $n bytes" 0 "$CLI" resave "$L" "$O/$name.rvl"
  expect_same "resave to a name of $n bytes: bytes" "$O/$name.rvl" "$L"
  check "report --out a name of $n bytes" 0 "$CLI" report "$L" --out "$O/$name.txt"
  expect_same "report --out a name of $n bytes: bytes" "$O/$name.txt" "$O/report.want"
  check "encode --out a name of $n bytes" 0 "$CLI" encode "$L" "$EXAMPLES/banco-ravelin-remessa.jsonl" --iso --out "$O/$name.ret"
  expect_same "encode --out a name of $n bytes: bytes" "$O/$name.ret" "$O/data.want"
  check "decode --out a name of $n bytes" 0 "$CLI" decode "$L" "$D" --iso --out "$O/$name.jso"
  expect_same "decode --out a name of $n bytes: rows" "$O/$name.jso" "$O/rows.want"
done
expect_no_temp "names of 255 bytes: no temporary" "$O"

section "file names"
# Files named like options: after "--" they are files; an option's value is
# taken as it is, dash or not. (Run from $TMP, so the program by its full path.)
HERE_CLI=$(realpath "$CLI")
cp "$L" "$TMP/-x.rvl"
cp "$D" "$TMP/--iso.ret"
check "-- before a layout named like an option" 0 env -C "$TMP" "$HERE_CLI" check -- -x.rvl
expect_text "-- before a layout: checked" "$TMP/out" "ok: "
check "-- before files named like options" 0 env -C "$TMP" "$HERE_CLI" decode --iso -- -x.rvl --iso.ret
expect_same "-- before files: decoded" "$TMP/out" "$DATA/sample-iso.jsonl"
check "a value that starts with a dash" 0 env -C "$TMP" "$HERE_CLI" report "$(realpath "$L")" --out -r.txt
"$CLI" report "$L" >"$TMP/r-stdout.txt"
expect_same "a value that starts with a dash: the file" "$TMP/-r.txt" "$TMP/r-stdout.txt"

# File names are bytes, UTF-8 or not (a Latin-1 ç, a lone 0xFF, a byte order
# mark): files and option values reach the file system as given.
NL=$(printf '%s/lay\347.rvl' "$TMP")
ND=$(printf '%s/d\347\377\357\273\277.ret' "$TMP")
BOM=$(printf '\357\273\277bom.ret')
cp "$L" "$NL"
cp "$D" "$ND"
cp "$D" "$TMP/$BOM"
check "decode non-UTF-8 names" 0 "$CLI" decode "$NL" "$ND" --iso
expect_same "decode non-UTF-8 names: rows" "$TMP/out" "$DATA/sample-iso.jsonl"
check "decode non-UTF-8 names after --" 0 "$CLI" decode --iso -- "$NL" "$ND"
expect_same "decode non-UTF-8 names after --: rows" "$TMP/out" "$DATA/sample-iso.jsonl"
check "decode a name that starts with a byte order mark" 0 env -C "$TMP" "$HERE_CLI" decode "$NL" "$BOM" --iso
expect_same "byte order mark name: rows" "$TMP/out" "$DATA/sample-iso.jsonl"
# two names that differ only in a byte that is not UTF-8 stay two names
check "decode a missing non-UTF-8 name" 1 "$CLI" decode "$NL" "$(printf '%s/d\350.ret' "$TMP")"
LC_ALL=C expect_text "missing non-UTF-8 name: as given" "$TMP/err" "$(printf '/d\350.ret: No such file')"
check "decode csv into a non-UTF-8 folder" 0 "$CLI" decode "$NL" "$ND" --format csv --iso "--out=$TMP/o$(printf '\347')"
[ -f "$TMP/o$(printf '\347')/T.csv" ] && pass || fail "csv folder named as given: $(ls "$TMP" | od -c | head -3)"
check "resave to a non-UTF-8 name" 0 "$CLI" resave "$NL" "$TMP/r$(printf '\377').rvl"
expect_same "resave to a non-UTF-8 name: bytes" "$L" "$TMP/r$(printf '\377').rvl"
check "report --out a non-UTF-8 name" 0 "$CLI" report "$NL" --out "$TMP/rep$(printf '\347').txt"
expect_same "report --out a non-UTF-8 name: bytes" "$TMP/rep$(printf '\347').txt" "$TMP/r-stdout.txt"
check "encode --out a non-UTF-8 name" 0 "$CLI" encode "$NL" "$DATA/sample-iso.jsonl" --iso --out "$TMP/e$(printf '\347').ret"
expect_same "encode --out a non-UTF-8 name: bytes" "$TMP/e$(printf '\347').ret" "$D"

L=$EXAMPLES/banco-ravelin-retorno.rvl
D=$EXAMPLES/banco-ravelin-retorno.ret
section "data that is not a file"
# Data files that are not plain files: a pipe or FIFO is read as a stream,
# the same as the file; a device or a folder is refused with a message.
"$CLI" decode "$L" "$D" --iso >"$TMP/from-file.jsonl"
"$CLI" check "$L" "$D" >"$TMP/check-file.txt"
check "decode from /dev/stdin" 0 "$CLI" decode "$L" /dev/stdin --iso <"$D"
check "decode from a pipe" 0 bash -c '"$1" decode "$2" /dev/stdin --iso < <(cat "$3")' _ "$CLI" "$L" "$D"
expect_same "pipe decodes as the file" "$TMP/out" "$TMP/from-file.jsonl"
check "check from a pipe" 0 bash -c 'cat "$3" | "$1" check "$2" /dev/stdin' _ "$CLI" "$L" "$D"
expect_same "pipe checks as the file" "$TMP/out" "$TMP/check-file.txt"
# "-" is standard input, for decode and check as for encode: a pipe or a
# redirected file, and messages name standard input rather than a path
check "decode - from a pipe" 0 bash -c 'cat "$3" | "$1" decode "$2" - --iso' _ "$CLI" "$L" "$D"
expect_same "decode - as the file" "$TMP/out" "$TMP/from-file.jsonl"
check "decode - redirected" 0 "$CLI" decode "$L" - --iso <"$D"
expect_same "decode - redirected as the file" "$TMP/out" "$TMP/from-file.jsonl"
check "decode - csv" 0 bash -c 'cat "$3" | "$1" decode "$2" - --iso --format csv --out "$4"' _ "$CLI" "$L" "$D" "$TMP/stdin-csv"
expect_text "decode - csv files" <(ls "$TMP/stdin-csv" | tr '\n' ' ') "0.csv 1.csv 5.csv 9.csv T.csv U.csv"
check "check - from a pipe" 0 bash -c 'cat "$3" | "$1" check "$2" -' _ "$CLI" "$L" "$D"
expect_same "check - as the file" "$TMP/out" "$TMP/check-file.txt"
check "decode - cut row" 1 bash -c 'cat "$3" | "$1" decode "$2" - --iso' _ "$CLI" "$DATA/cut-row.rvl" "$DATA/cut-row.txt"
expect_text "decode - cut row names standard input" "$TMP/err" "(entrada padrão): Erro na linha 2, coluna 7:"
# a file given with < is read from where it stands, as by any program; what
# is neither a file nor a pipe is refused by the name of standard input
{ printf 'JUNKJUNK\r\n'; cat "$D"; } >"$TMP/after-junk.ret"
check "decode - after what was read" 0 bash -c '{ dd bs=10 count=1 of=/dev/null status=none; "$1" decode "$2" - --iso; } <"$3"' _ "$CLI" "$L" "$TMP/after-junk.ret"
expect_same "decode - after what was read: the rows" "$TMP/out" "$TMP/from-file.jsonl"
check "check - after what was read" 0 bash -c '{ dd bs=10 count=1 of=/dev/null status=none; "$1" check "$2" -; } <"$3"' _ "$CLI" "$L" "$TMP/after-junk.ret"
expect_same "check - after what was read: as the file" "$TMP/out" "$TMP/check-file.txt"
check "decode - closed" 1 bash -c '"$1" decode "$2" - <&-' _ "$CLI" "$L"
expect_text "decode - closed: named" "$TMP/err" "(entrada padrão) não é um arquivo comum nem um pipe"
check "check - conversion errors" 1 bash -c '"$1" check "$2" - <"$3"' _ "$CLI" "$DATA/cut-row.rvl" "$TMP/dates.txt"
expect_text "check - names standard input" "$TMP/out" '(entrada padrão), linha 2, coluna 7, campo DATA'
section "cut files"
# A file cut at its end: a last line that only lacks its terminator, or the
# filler after its last field, decodes as the whole file does; one cut inside
# a field ends decode with exit 1 at that field, from a file or a pipe, by
# either path, with the rows before it (and CSV files of an earlier run kept)
size=$(stat -c %s "$D")
"$CLI" decode "$L" "$D" --iso --format csv --out "$TMP/cut-csv"
cp "$TMP/cut-csv/9.csv" "$TMP/cut-csv-9.csv"
head -n 9 "$TMP/from-file.jsonl" >"$TMP/first-nine.jsonl"
while IFS='|' read -r name cut code rows says; do
  head -c $((size - cut)) "$D" >"$TMP/cut.ret"
  for how in file pipe events; do
    case $how in
      file) check "$name ($how)" "$code" "$CLI" decode "$L" "$TMP/cut.ret" --iso ;;
      pipe) check "$name ($how)" "$code" bash -c 'cat "$3" | "$1" decode "$2" - --iso' _ "$CLI" "$L" "$TMP/cut.ret" ;;
      events) check "$name ($how)" "$code" env RAVELIN_FIELD_EVENTS=1 "$CLI" decode "$L" "$TMP/cut.ret" --iso ;;
    esac
    expect_same "$name ($how): rows" "$TMP/out" "$TMP/$rows"
    [ -n "$says" ] && expect_text "$name ($how): message" "$TMP/err" "$says"
  done
  check "$name (csv)" "$code" "$CLI" decode "$L" "$TMP/cut.ret" --iso --format csv --out "$TMP/cut-csv"
  expect_same "$name (csv): the trailer file" "$TMP/cut-csv/9.csv" "$TMP/cut-csv-9.csv"
done <<'CASES'
decode, last line without its terminator|2|0|from-file.jsonl|
decode, last line cut in its filler|100|0|from-file.jsonl|
decode, last line cut in a field|228|1|first-nine.jsonl|Erro na linha 10, coluna 18:
decode, last line cut in a field, one byte short|220|1|first-nine.jsonl|O arquivo termina no meio do campo QTD_LOTES: 5 de 6 bytes.
CASES
# check and identify find nothing wrong with a file that only lacks its last
# terminator, and still point at one cut shorter
head -c $((size - 2)) "$D" >"$TMP/cut.ret"
check "check, last line without its terminator" 0 "$CLI" check "$L" "$TMP/cut.ret"
check "identify, last line without its terminator" 0 "$CLI" identify "$TMP/cut.ret" "$L"
expect_text "identify, last line without its terminator: clean" "$TMP/out" "100% das linhas (10 de 10), sem problemas"
head -c $((size - 100)) "$D" >"$TMP/cut.ret"
check "check, last line cut" 1 "$CLI" check "$L" "$TMP/cut.ret"
expect_text "check, last line cut: its length" "$TMP/out" "linha 10: a linha tem 142 bytes"
section "misread lines"
# Lines the passes read as a type their identifier contradicts, or never
# reach, end decode with exit 1 and the rows before, by either path (they gave
# rows of the wrong type, or none, with exit 0); identify no longer calls the
# layout clean
printf 'LINETERMINATOR="LF"\r\nLINEID="0",CLASS=0,LINESIZE=4,TEXT="0";SIZE=1,FIELD=H;SIZE=3;FORMAT=A\r\nLINEID="P",GROUP="1",CLASS=1,LINESIZE=4,TEXT="P";SIZE=1,FIELD=P;SIZE=3;FORMAT=A\r\nLINEID="9",CLASS=2,LINESIZE=4,TEXT="9";SIZE=1,FIELD=T;SIZE=3;FORMAT=A\r\n' >"$TMP/g.rvl"
printf '0aaa\nPbbb\n0ccc\nPddd\nPeee\n9fff\n' >"$TMP/g.txt"
printf '0aaa\nPbbb\nPddd\n' >"$TMP/g-no-trailer.txt"
for events in 0 1; do
  check "decode, a header again (events $events)" 1 env RAVELIN_FIELD_EVENTS=$events "$CLI" decode "$TMP/g.rvl" "$TMP/g.txt"
  expect_text "decode, a header again: the rows before" <(wc -l <"$TMP/out") "2"
  expect_text "decode, a header again: where" "$TMP/err" 'g.txt: Erro na linha 3, coluna 1:'
  expect_text "decode, a header again: why" "$TMP/err" 'O tipo de registro "9" lê esta linha sem conferir o identificador (é o primeiro da sua passagem), e ela traz "0" no lugar dele.'
  check "decode, no trailer (events $events)" 1 env RAVELIN_FIELD_EVENTS=$events "$CLI" decode "$TMP/g.rvl" "$TMP/g-no-trailer.txt" --format csv --out "$TMP/g-csv"
  expect_text "decode, no trailer: where" "$TMP/err" 'g-no-trailer.txt: Erro na linha 3, coluna 1:'
done
# the data ending after a type without identifier is the end, not a line of
# no bytes (that failed as taking no room); an identifier of another size
# than its text matches no line, so the type is read by its place unsaid
printf 'LINETERMINATOR="CRLF"\r\nLINEID="",CLASS=0,GROUP="1",LINESIZE=3,FIELD=H;SIZE=3;FORMAT=A\r\nLINEID="D",CLASS=1,GROUP="1",LINESIZE=3,FIELD=D;SIZE=3;FORMAT=A\r\n' >"$TMP/h.rvl"
printf 'Hxx\r\n' >"$TMP/h.txt"
check "decode, the data ends after the header" 0 "$CLI" decode "$TMP/h.rvl" "$TMP/h.txt"
expect_text "decode, the data ends after the header: its row" "$TMP/out" '"H": "Hxx"'
printf 'LINETERMINATOR="CRLF"\r\nLINEID="H";SIZE=2,CLASS=0,LINESIZE=3,FIELD=H;SIZE=3;FORMAT=A\r\nLINEID="D",CLASS=1,LINESIZE=3,FIELD=D;SIZE=3;FORMAT=A\r\n' >"$TMP/s2.rvl"
printf 'Hxx\r\nD01\r\n' >"$TMP/s2.txt"
check "decode, an identifier longer than its text" 0 "$CLI" decode "$TMP/s2.rvl" "$TMP/s2.txt"
section "blank end"
# blank lines and an end-of-file mark after the trailer are not lines of the
# data: decode, check and identify read the file as without them (each was
# read as a line, or moved the trailer region and misread the trailers)
printf '\r\n\r\n\032' | cat "$D" - >"$TMP/blank-end.ret"
check "decode, blank lines at the end" 0 "$CLI" decode "$L" "$TMP/blank-end.ret" --iso
expect_same "decode, blank lines at the end: the rows" "$TMP/out" "$TMP/from-file.jsonl"
check "check, blank lines at the end" 0 "$CLI" check "$L" "$TMP/blank-end.ret"
expect_same "check, blank lines at the end: as the file" "$TMP/out" "$TMP/check-file.txt"
check "identify, blank lines at the end" 0 "$CLI" identify "$TMP/blank-end.ret" "$L"
check "decode -, blank lines at the end" 0 bash -c 'cat "$3" | "$1" decode "$2" - --iso' _ "$CLI" "$L" "$TMP/blank-end.ret"
expect_same "decode -, blank lines at the end: the rows" "$TMP/out" "$TMP/from-file.jsonl"
check "check -, blank lines at the end" 0 bash -c 'cat "$3" | "$1" check "$2" -' _ "$CLI" "$L" "$TMP/blank-end.ret"
check "identify, a header again" 1 "$CLI" identify "$TMP/g.txt" "$TMP/g.rvl"
expect_text "identify, a header again: lines read" "$TMP/out" "33% das linhas (2 de 6)"
mkfifo "$TMP/fifo"
(cat "$D" >"$TMP/fifo" &)
check "decode from a FIFO" 0 "$CLI" decode "$L" "$TMP/fifo" --iso
expect_same "FIFO decodes as the file" "$TMP/out" "$TMP/from-file.jsonl"
mkdir -p "$TMP/folder.rvl"
mkfifo "$TMP/layout.fifo"
echo keep >"$TMP/kept.rvl"
while IFS='|' read -r name says cmd; do
  # shellcheck disable=SC2086
  check "$name" 1 $cmd
  cat "$TMP/out" "$TMP/err" >"$TMP/said"
  expect_text "$name says why" "$TMP/said" "$says"
done <<EOT
decode /dev/zero|/dev/zero não é um arquivo comum nem um pipe|$CLI decode $L /dev/zero
check /dev/zero|/dev/zero não é um arquivo comum nem um pipe|$CLI check $L /dev/zero
decode folder as data|é uma pasta|$CLI decode $L $TMP
check folder as data|é uma pasta|$CLI check $L $TMP
check folder as layout|folder.rvl é uma pasta|$CLI check $TMP/folder.rvl
check folder as layout with data|folder.rvl: O caminho é uma pasta|$CLI check $TMP/folder.rvl $D
decode folder as layout|folder.rvl é uma pasta|$CLI decode $TMP/folder.rvl $D
resave folder as layout|folder.rvl é uma pasta|$CLI resave $TMP/folder.rvl $TMP/kept.rvl
resave onto a folder|folder.rvl é uma pasta|$CLI resave $L $TMP/folder.rvl
report folder as layout|folder.rvl é uma pasta|$CLI report $TMP/folder.rvl
report --out a folder|folder.rvl é uma pasta|$CLI report $L --out $TMP/folder.rvl
FIFO as layout, no writer|layout.fifo não é um arquivo comum|timeout 20 $CLI check $TMP/layout.fifo
FIFO as layout of decode|layout.fifo não é um arquivo comum|timeout 20 $CLI decode $TMP/layout.fifo $D
device as layout|/dev/zero não é um arquivo comum|$CLI check /dev/zero
EOT
expect_text "resave of a folder writes nothing" "$TMP/kept.rvl" "keep"

section "messages"
# Messages: UTF-8 once, paths as given, the reason and the place
U="$TMP/Łódź ✓"
mkdir -p "$U"
cp "$DATA/bad-line3.rvl" "$U/bad.rvl"
while IFS='|' read -r name want says cmd; do
  # shellcheck disable=SC2086
  IFS=';' read -r -a argv <<<"$cmd"
  check "$name" "$want" "$CLI" "${argv[@]}"
  cat "$TMP/out" "$TMP/err" >"$TMP/said"
  expect_text "$name says" "$TMP/said" "$says"
done <<EOT
non-ASCII missing path|1|$U/nada.rvl: Arquivo Inexistente.|check;$U/nada.rvl
non-ASCII path with line|1|$U/bad.rvl, linha 3: Syntax error in command line|check;$U/bad.rvl
non-ASCII path of data|1|$U/nada.ret: No such file or directory|decode;$L;$U/nada.ret
Detail names its line|1|bad.ret, linha 3: Detail 3 not found|decode;$L;$TMP/bad.ret
EOT
# The system's reason is shown as the system gives it, in any locale (the
# command line keeps the C locale's reasons; in the editor they were UTF-8
# read as Windows-1252)
mkdir -p "$TMP/locales"
if localedef -i pt_BR -f UTF-8 "$TMP/locales/pt_BR.UTF-8" 2>/dev/null || [ -d "$TMP/locales/pt_BR.UTF-8" ]; then
  check "reason under pt_BR.UTF-8" 1 env LOCPATH="$TMP/locales" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 "$CLI" decode "$L" "$U/nada.ret"
  expect_text "reason under pt_BR.UTF-8: as given" "$TMP/err" "nada.ret: No such file or directory"
  if grep -q 'Ã' "$TMP/err"; then fail "reason under pt_BR.UTF-8: garbled"; cat "$TMP/err"; else pass; fi
fi
check "resave onto a folder once" 1 "$CLI" resave "$L" "$U"
if [ "$(grep -o "Łódź ✓" "$TMP/err" | wc -l)" = 1 ]; then passed=$((passed + 1)); else
  failed=$((failed + 1))
  echo "FAIL resave onto a folder names it once:"
  cat "$TMP/err"
fi
# a CSV file that cannot be created is no error of the data
mkdir -p "$TMP/csvdir/U.csv"
check "csv file cannot be created" 1 "$CLI" decode "$L" "$D" --format csv --out "$TMP/csvdir"
expect_text "csv file cannot be created says why" "$TMP/err" "U.csv é uma pasta"
if grep -q "Erro na linha" "$TMP/err"; then
  failed=$((failed + 1))
  echo "FAIL csv file error with a data line prefix:"
  cat "$TMP/err"
else passed=$((passed + 1)); fi
# a lack of memory is said in words (not under the sanitizer, which needs
# its own address space)
if ! ldd "$CLI" | grep -q asan; then
  truncate -s 4G "$TMP/huge.rvl"
  check "out of memory" 1 bash -c 'ulimit -v 1000000; "$1" check "$2"' _ "$CLI" "$TMP/huge.rvl"
  expect_text "out of memory says so" "$TMP/err" "Memória insuficiente"
  rm -f "$TMP/huge.rvl"
fi

# Data bytes quoted in messages cannot drive the terminal: control bytes are
# shown as \xNN, on standard output and on standard error
printf '1Rio  25122020\r\n\033]0;pwn\007\033[2J\000X\r\n' >"$TMP/escape.txt"
no_control() {  # name, file: no byte below 0x20 but tab and newline, no DEL
  if LC_ALL=C grep -qP '[\x00-\x08\x0B-\x1F\x7F]' "$2"; then
    failed=$((failed + 1))
    echo "FAIL $1: raw control bytes:"
    od -c "$2" | head -5
  else
    passed=$((passed + 1))
  fi
}
check "check quotes control bytes" 1 "$CLI" check "$DATA/cut-row.rvl" "$TMP/escape.txt"
no_control "check output escaped" "$TMP/out"
expect_text "check shows the escape" "$TMP/out" '\x1B]0;pwn\x07\x1B[2J\x00X'
check "detail not found quotes control bytes" 1 "$CLI" decode "$DATA/cut-row.rvl" "$TMP/escape.txt"
no_control "detail message escaped" "$TMP/err"
expect_text "detail shows the escape" "$TMP/err" 'escape.txt, linha 2: Detail \x1B not found'

# Sizes near the 32-bit limit: no wrapped numbers, a refusal with the line
check "report of huge sizes" 0 "$CLI" report "$DATA/report-overflow.rvl"
expect_text "report of huge sizes goes on counting" "$TMP/out" "-x- 2147 4294 "
check "decode of a trailer region past 32 bits" 1 "$CLI" decode "$DATA/trailer-overflow.rvl" "$D"
expect_text "trailer region past 32 bits refused" "$TMP/err" "trailer-overflow.rvl, linha 4: A região de trailer"

# check warns, with the line, of what the data reader will refuse
while IFS='|' read -r name says; do
  check "check warns: $name" 0 "$CLI" check "$DATA/refused-$name.rvl"
  expect_text "check warns: $name says" "$TMP/out" "aviso: $DATA/refused-$name.rvl, linha $says"
  check "decode refuses: $name" 1 "$CLI" decode "$DATA/refused-$name.rvl" "$D"
done <<EOT
terminator|1: Terminador não suportado (a leitura de dados recusará este layout
boolformat|1: Formato de boleano (BOOLFORMAT) incorreto
textcode|2: 'abc' is not a valid integer value
EOT
check "check of a trailer region past 32 bits warns" 0 "$CLI" check "$DATA/trailer-overflow.rvl"
expect_text "check of a trailer region past 32 bits says" "$TMP/out" "trailer-overflow.rvl, linha 4: A região de trailer"

# Fixed texts are skipped, never built: 2,000 texts of 1 MiB each fit in a
# memory limit far below their 2 GB (not under the sanitizer, which needs its
# own address space)
if ! ldd "$CLI" | grep -q asan; then
  {
    printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="T|F",LINETERMINATOR="CRLF"\r\n'
    printf 'LINEID="",LINENAME="D",POSITION=0,CLASS=1,GROUP="",LINESIZE=1,FIELD=A;SIZE=1;FORMAT=A;OBSERV=""'
    for _ in $(seq 2000); do printf ',TEXT=#32;SIZE=1048576;OBSERV=""'; done
    printf '\r\n'
  } >"$TMP/texts.rvl"
  printf 'a\r\n' >"$TMP/texts.txt"
  check "decode with 2 GB of fixed texts in 400 MB" 0 bash -c 'ulimit -v 400000; "$1" decode "$2" "$3"' _ "$CLI" "$TMP/texts.rvl" "$TMP/texts.txt"
  # the line is shorter than declared: that, and only that, is reported
  check "check data with 2 GB of fixed texts in 400 MB" 1 bash -c 'ulimit -v 400000; "$1" check "$2" "$3"' _ "$CLI" "$TMP/texts.rvl" "$TMP/texts.txt"
  expect_text "check data with 2 GB of fixed texts: only the length" "$TMP/out" "a linha tem 1 bytes"
  if [ -s "$TMP/err" ] || grep -q "Layout\|Erro ao decodificar" "$TMP/out"; then
    failed=$((failed + 1)); echo "FAIL fixed texts in check:"; cat "$TMP/out" "$TMP/err"
  else passed=$((passed + 1)); fi
  check "check layout with 2 GB of fixed texts in 400 MB" 0 bash -c 'ulimit -v 400000; "$1" check "$2"' _ "$CLI" "$TMP/texts.rvl"
  if grep -q aviso "$TMP/out"; then failed=$((failed + 1)); echo "FAIL fixed texts: reader refused"; cat "$TMP/out"; else passed=$((passed + 1)); fi

  # A data file of no lines decodes to nothing: exit 1, and no earlier output
  # (a file --out names, a CSV set) is left looking like its rows
  mkdir -p "$TMP/nolines-csv"
  echo "earlier" >"$TMP/nolines.jsonl"
  echo "earlier" >"$TMP/nolines-csv/T.csv"
  printf '' >"$TMP/nolines-empty.ret"
  printf '\r\n\r\n\x1a' >"$TMP/nolines-blank.ret"
  for f in empty blank; do
    check "decode of a file of no lines ($f)" 1 "$CLI" decode "$L" "$TMP/nolines-$f.ret" --out "$TMP/nolines.jsonl"
    expect_text "decode of a file of no lines ($f): told" "$TMP/err" "não tem nenhuma linha de dados"
    expect_text "decode of a file of no lines ($f): --out kept" "$TMP/nolines.jsonl" "earlier"
    check "decode --format csv of a file of no lines ($f)" 1 "$CLI" decode "$L" "$TMP/nolines-$f.ret" --format csv --out "$TMP/nolines-csv"
    expect_text "decode --format csv of a file of no lines ($f): kept" "$TMP/nolines-csv/T.csv" "earlier"
  done
  check "decode of an empty pipe" 1 bash -c ': | "$1" decode "$2" -' _ "$CLI" "$L"
  expect_text "decode of an empty pipe: told" "$TMP/err" "(entrada padrão): o arquivo não tem nenhuma linha de dados"

  # Fields declared at 2 GB each: a short file takes the memory its bytes
  # need, not what the layout declares
  {
    printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="T|F",LINETERMINATOR="CRLF"\r\n'
    printf 'LINEID="1",LINENAME="D",POSITION=0,CLASS=1,GROUP="",LINESIZE=9,TEXT="1";SIZE=1;OBSERV="",FIELD=V;SIZE=8;FORMAT=N;OBSERV=""\r\n'
    printf 'LINEID="X",LINENAME="G",POSITION=0,CLASS=1,GROUP="",LINESIZE=1,TEXT="X";SIZE=1;OBSERV="",FIELD=A;SIZE=2147483647;FORMAT=A;OBSERV="",FIELD=B;SIZE=2147483647;FORMAT=A;OBSERV=""\r\n'
  } >"$TMP/huge-fields.rvl"
  printf '100000042\r\n100000043\r\nXabc\r\n' >"$TMP/huge-fields.ret"
  # (the last line is far shorter than its fields: the run ends there, at
  # the field the file cuts, not for want of memory)
  check "decode with 2 GB fields in 400 MB" 1 bash -c 'ulimit -v 400000; "$1" decode "$2" "$3"' _ "$CLI" "$TMP/huge-fields.rvl" "$TMP/huge-fields.ret"
  expect_text "decode with 2 GB fields: the rows before" "$TMP/out" '{"line": 2, "record": "1", "fields": {"V": "00000043"}}'
  # (abc: the final CR LF is the end of the data, not bytes of A)
  expect_text "decode with 2 GB fields: the short last line" "$TMP/err" 'O arquivo termina no meio do campo A: 3 de 2147483647 bytes.'
  check "check with 2 GB fields in 400 MB" 1 bash -c 'ulimit -v 400000; "$1" check "$2" "$3"' _ "$CLI" "$TMP/huge-fields.rvl" "$TMP/huge-fields.ret"
  expect_text "check with 2 GB fields: only the length" "$TMP/out" 'a linha tem 4 bytes; o tipo de registro "X" declara 4294967295'
  printf '{"record": "1", "fields": {"V": "42"}}\n{"record": "1", "fields": {"V": "43"}}\n' >"$TMP/huge-fields.jsonl"
  check "encode beside 2 GB fields in 400 MB" 0 bash -c 'ulimit -v 400000; "$1" encode "$2" "$3" --out "$4"' _ "$CLI" "$TMP/huge-fields.rvl" "$TMP/huge-fields.jsonl" "$TMP/huge-fields.out"
  printf '100000042\r\n100000043\r\n' >"$TMP/huge-fields.want"
  expect_same "encode beside 2 GB fields: the lines" "$TMP/huge-fields.out" "$TMP/huge-fields.want"
fi

# Failed writes: every output of the command line. A write that fails is an
# error with the system's reason, the file that was there stays as it was, and
# no temporary file is left beside it.
expect_fails() {  # name, stderr file, exit code
  if [ "$3" = 1 ] && grep -qF "No space left on device" "$2"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $1: exit $3, expected 1 with the reason; stderr:"
    sed 's/^/  /' "$2"
  fi
}
# standard output on a full device
for cmd in "--help" "check $L" "check $L $D" "report $L" "decode $L $D" "decode $L $D --iso"; do
  # shellcheck disable=SC2086
  "$CLI" $cmd >/dev/full 2>"$TMP/err"
  expect_fails "full stdout: $cmd" "$TMP/err" $?
  expect_text "full stdout says where: $cmd" "$TMP/err" "Erro ao gravar a saída padrão: No space left on device"
done
# standard output into a pipe nobody reads, SIGPIPE ignored as some shells do
if command -v python3 >/dev/null; then
  for cmd in "report $L" "decode $L $D" "check $L"; do
    # shellcheck disable=SC2086
    rc=$(ERRFILE=$TMP/err python3 -c 'import os, signal, subprocess, sys
r, w = os.pipe(); os.close(r)
signal.signal(signal.SIGPIPE, signal.SIG_IGN)
sys.exit(subprocess.run(sys.argv[1:], stdout=w, stderr=open(os.environ["ERRFILE"], "w"),
         restore_signals=False).returncode)' "$CLI" $cmd; echo $?)
    if [ "$rc" = 1 ] && grep -qF "Broken pipe" "$TMP/err"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAIL closed pipe: $cmd: exit $rc"
      sed 's/^/  /' "$TMP/err"
    fi
  done
fi
if [ -n "$SHIM" ]; then
  W=$TMP/writes
  mkdir -p "$W/csv"
  printf 'old layout\r\n' >"$W/out.rvl"
  printf 'old report\r\n' >"$W/rep.txt"
  printf 'old csv\r\n' >"$W/csv/U.csv"
  printf 'old csv\r\n' >"$W/csv/0.csv"
  printf 'old rows\r\n' >"$W/rows.jsonl"
  # name | file part to fail | errno:good bytes | command
  while IFS='|' read -r name part how cmd; do
    # shellcheck disable=SC2086
    LD_PRELOAD=$SHIM RAVELIN_FAIL_WRITES="$part:$how" "$CLI" $cmd >"$W/stdout-file.txt" 2>"$TMP/err"
    rc=$?
    if [ "$rc" = 1 ] && grep -qE "No space left on device|Input/output error" "$TMP/err"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAIL $name: exit $rc, expected 1 with the reason"
      sed 's/^/  /' "$TMP/err"
    fi
    expect_text "$name keeps layout" "$W/out.rvl" "old layout"
    expect_text "$name keeps report" "$W/rep.txt" "old report"
    expect_text "$name keeps U.csv" "$W/csv/U.csv" "old csv"
    expect_text "$name keeps 0.csv" "$W/csv/0.csv" "old csv"
    expect_text "$name keeps rows.jsonl" "$W/rows.jsonl" "old rows"
    expect_no_temp "$name temp" "$W"
    expect_no_temp "$name csv temp" "$W/csv"
  done <<EOT
resave full at once|out.rvl|28:0|resave $L $W/out.rvl
resave full midway|out.rvl|28:3000|resave $L $W/out.rvl
resave sync fails|out.rvl|5:1000000|resave $L $W/out.rvl
report --out full|rep.txt|28:0|report $L --out $W/rep.txt
report --out sync fails|rep.txt|5:1000000|report $L --out $W/rep.txt
csv full at once|U.csv|28:0|decode $L $D --format csv --out $W/csv
csv full midway|U.csv|28:300|decode $L $D --format csv --out $W/csv
csv sync fails|U.csv|5:1000000|decode $L $D --format csv --out $W/csv
csv other file full|0.csv|28:10|decode $L $D --format csv --out $W/csv
decode --out full at once|rows.jsonl|28:0|decode $L $D --out $W/rows.jsonl
decode --out sync fails|rows.jsonl|5:1000000|decode $L $D --out $W/rows.jsonl
stdout file full|stdout-file|28:0|decode $L $D
stdout file full midway|stdout-file|28:500|report $L
stdout file sync fails|stdout-file|5:1000000|check $L $D
EOT
fi

# decode makes rows on other threads, a batch of lines at a time: from a
# pipe whose writer is idle, a failing line is told at once, after the rows
# before it; a full disk is met in the same file, after the same rows, as
# when every row is made on one thread
L=$EXAMPLES/banco-ravelin-retorno.rvl
D=$EXAMPLES/banco-ravelin-retorno.ret
head -c 484 "$D" >"$TMP/long.ret"
tail -c +485 "$D" | head -c 1452 >"$TMP/details"
for _ in 1 2 3 4 5 6 7 8 9 10 11; do
  cat "$TMP/details" "$TMP/details" >"$TMP/details2"
  mv "$TMP/details2" "$TMP/details"
done
cat "$TMP/details" >>"$TMP/long.ret"
tail -c +1937 "$D" >>"$TMP/long.ret"
mkfifo "$TMP/idle.fifo"
exec 3<>"$TMP/idle.fifo"
# line 9 (a T line) with a due date that does not exist, then more lines,
# the last of them cut
{ head -c 484 "$D"; head -c $((1452 + 73)) "$TMP/details"; printf '32132026'; tail -c +$((1452 + 82)) "$TMP/details" | head -c 40000; } >&3
check "decode, idle pipe: a failing line told at once" 1 timeout 20 "$CLI" decode "$L" "$TMP/idle.fifo"
expect_text "decode, idle pipe: the line" "$TMP/err" "Erro na linha 9, coluna 74"
expect_text "decode, idle pipe: rows before it" "$TMP/out" '"line": 8,'
exec 3>&-
rm "$TMP/idle.fifo"
if [ -n "$SHIM" ]; then
  for budget in 300000 1500000; do
    rm -rf "$TMP/full1" "$TMP/full2"
    LD_PRELOAD=$SHIM RAVELIN_FAIL_WRITES=".csv:28:$budget" RAVELIN_WORKERS=0 "$CLI" decode "$L" "$TMP/long.ret" --format csv --out "$TMP/full1" 2>"$TMP/err1"
    check "decode csv, full disk after $budget bytes" 1 env LD_PRELOAD="$SHIM" RAVELIN_FAIL_WRITES=".csv:28:$budget" "$CLI" decode "$L" "$TMP/long.ret" --format csv --out "$TMP/full2"
    sed "s/full2/full1/" "$TMP/err" >"$TMP/err2"
    expect_same "decode csv, full disk after $budget bytes: the same file named" "$TMP/err2" "$TMP/err1"
  done
fi

section "numbers that are no numbers"
# a number field that holds no number is refused as a bad date is, with its
# line, column and field, and check lists it; blank padding and a sign read
printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="S|N",LINETERMINATOR="CRLF"\r\nLINEID="",LINENAME="D",POSITION=0,CLASS=1,GROUP="",LINESIZE=14,FIELD=V;SIZE=6.2;FORMAT=N;OBSERV="",FIELD=DT;SIZE=8;FORMAT=D;OBSERV=""\r\n' >"$TMP/num.rvl"
printf '00123425122020\r\nABC.DE25122020\r\n12A45 25122020\r\n' >"$TMP/num.txt"
check "decode, letters in a number" 1 "$CLI" decode "$TMP/num.rvl" "$TMP/num.txt" --iso
expect_text "decode, letters in a number: where" "$TMP/err" 'num.txt: Erro na linha 2, coluna 1:'
expect_text "decode, letters in a number: why" "$TMP/err" 'campo V: Erro codificando número: "ABC.DE". Índice do campo=0'
expect_text "decode, letters in a number: the row before" "$TMP/out" '"V": "0012.34"'
if grep -q 'ABC' "$TMP/out"; then fail "decode, letters in a number: no row of it"; else pass; fi
echo keep >"$TMP/num.jsonl"
check "decode --out, letters in a number" 1 "$CLI" decode "$TMP/num.rvl" "$TMP/num.txt" --iso --out "$TMP/num.jsonl"
expect_text "decode --out, letters in a number: target kept" "$TMP/num.jsonl" keep
check "check, letters in a number" 1 "$CLI" check "$TMP/num.rvl" "$TMP/num.txt"
expect_text "check, letters in a number: kind" "$TMP/out" 'Números inválidos: 2 ocorrências'
expect_text "check, letters in a number: line 2" "$TMP/out" 'num.txt, linha 2, coluna 1, campo V: Erro codificando número: "ABC.DE"'
expect_text "check, letters in a number: line 3" "$TMP/out" 'num.txt, linha 3, coluna 1, campo V: Erro codificando número: "12A45 "'
if grep -q 'brancos' "$TMP/out"; then fail "check, letters in a number: told once, not as blanks"; else pass; fi
printf '  123425122020\r\n-0012325122020\r\n+0012325122020\r\n     525122020\r\n      25122020\r\n' >"$TMP/num-ok.txt"
check "decode, padded and signed numbers" 0 "$CLI" decode "$TMP/num.rvl" "$TMP/num-ok.txt" --iso
expect_text "decode, padded number" "$TMP/out" '"V": "12.34"'
expect_text "decode, signed number" "$TMP/out" '"V": "-001.23"'
expect_text "decode, plus sign" "$TMP/out" '"V": "+001.23"'

section "line ends inside lines"
# a CR or LF inside the bytes of a line's fields is a line end where the
# layout has none: decode stops there with the line, column and field, as
# check sees a line of another length there, rather than give the line end
# as part of a value (or read the lines after it shifted) with exit 0
printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="S|N",LINETERMINATOR="CRLF"\r\nLINEID="",LINENAME="D",POSITION=0,CLASS=1,GROUP="",LINESIZE=8,FIELD=T;SIZE=6;FORMAT=A;OBSERV="",FIELD=V;SIZE=2;FORMAT=N;OBSERV=""\r\n' >"$TMP/crlf.rvl"
for case in 'CR:ab\rdef12' 'LF:ab\ndef12' 'CR:abcd12'; do
  term=${case%%:*} line=${case#*:}
  printf "abcdef12\r\n$line\r\nabcdef12\r\n" >"$TMP/crlf.txt"
  check "decode, $term inside a line ($line)" 1 "$CLI" decode "$TMP/crlf.rvl" "$TMP/crlf.txt" --iso
  expect_text "decode, $term inside a line: where" "$TMP/err" "crlf.txt: Erro na linha 2, coluna "
  expect_text "decode, $term inside a line: why" "$TMP/err" "Fim de linha ($term) depois de "
  expect_text "decode, $term inside a line: the row before" "$TMP/out" '"line": 1,'
  if grep -q '"line": 2' "$TMP/out"; then fail "decode, $term inside a line: no row of it"; else pass; fi
  check "check, $term inside a line" 1 "$CLI" check "$TMP/crlf.rvl" "$TMP/crlf.txt"
  expect_text "check, $term inside a line: the line" "$TMP/out" 'crlf.txt, linha 2: a linha tem '
  expect_text "check, $term inside a line: the decoder's line" "$TMP/out" "crlf.txt, linha 2, coluna "
done
# a tab is no line end: read as a byte of the value, and told by check
printf 'abcdef12\r\nab\tdef12\r\n' >"$TMP/tab.txt"
check "decode, a tab inside a line" 0 "$CLI" decode "$TMP/crlf.rvl" "$TMP/tab.txt" --iso
expect_text "decode, a tab inside a line: the value" "$TMP/out" '"T": "ab\u0009def"'
check "check, a tab inside a line" 1 "$CLI" check "$TMP/crlf.rvl" "$TMP/tab.txt"
expect_text "check, a tab inside a line: told" "$TMP/out" 'tab.txt, linha 2, coluna 3, campo T: caractere de controle 0x09'

section "symbolic links"
# --out on a symbolic link writes through it: the link stays a link and the
# file it points to is replaced (a link to nothing: the file is made there)
L=$EXAMPLES/banco-ravelin-retorno.rvl
mkdir -p "$TMP/links/real"
for out in 'report|report;$L;--out;LINK' 'resave|resave;$L;LINK' 'decode|decode;$L;$EXAMPLES/banco-ravelin-retorno.ret;--iso;--out;LINK' 'encode|encode;$L;$DATA/sample-iso.jsonl;--iso;--out;LINK'; do
  name=${out%%|*}
  IFS=';' read -r -a argv <<<"${out#*|}"
  for kind in link dangling; do
    rm -f "$TMP/links/$name.$kind" "$TMP/links/real/$name.$kind"
    [ "$kind" = link ] && echo old >"$TMP/links/real/$name.$kind"
    ln -s "real/$name.$kind" "$TMP/links/$name.$kind"
    args=()
    for a in "${argv[@]}"; do a=${a//\$L/$L}; a=${a//\$EXAMPLES/$EXAMPLES}; a=${a//\$DATA/$DATA}; args+=("${a//LINK/$TMP/links/$name.$kind}"); done
    check "$name --out a $kind symlink" 0 "$CLI" "${args[@]}"
    if [ -L "$TMP/links/$name.$kind" ]; then pass; else fail "$name --out a $kind symlink: the link was replaced"; fi
    if [ -s "$TMP/links/real/$name.$kind" ] && ! grep -qx old "$TMP/links/real/$name.$kind"; then pass; else fail "$name --out a $kind symlink: the file it points to was not written"; fi
  done
done
expect_no_temp "symlinks: no temporary" "$TMP/links"
expect_no_temp "symlinks: no temporary beside the files" "$TMP/links/real"

finish cli
