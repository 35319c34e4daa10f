#!/usr/bin/env bash
# decode --format xlsx and sqlite: each read back by a reader that is not
# the writer (openpyxl, unzip and the sheet XML, the sqlite3 shell) holds the
# values of the JSON Lines rows of the same file, for the sample and for a
# file of every field kind; a second run replaces what the first made; and a
# write that fails (full disk, a failing write or sync, a signal, a data
# error) leaves the old file whole, no temporary file behind, exit 1 and a
# message that says so.
# Usage: export_test.sh RAVELIN_CLI EXAMPLES_DIR FAILWRITE_SHIM
set -uo pipefail
CLI=$1 EXAMPLES=$2 SHIM=$3
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/testlib.sh"
PY=/usr/bin/python3
# The failing-write library goes before the sanitizers' runtime in a sanitizer build.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}verify_asan_link_order=0
COMPARE="$HERE/export_compare.py"
if ! $PY -c 'import openpyxl' 2>/dev/null || ! command -v sqlite3 >/dev/null || ! command -v unzip >/dev/null; then
  echo "export tests: python3-openpyxl, sqlite3 or unzip missing (scripts/deps.sh installs them)"
  exit 1
fi
L=$EXAMPLES/banco-ravelin-retorno.rvl D=$EXAMPLES/banco-ravelin-retorno.ret

compare() {  # name, kind, rows.jsonl, output
  if $PY "$COMPARE" "$2" "$3" "$4" >"$TMP/cmp" 2>&1; then pass; else fail "$1"; sed 's/^/  /' "$TMP/cmp"; fi
}
no_temp() {  # name, folder
  local left
  left=$(find "$2" -name '.*ravelin*' 2>/dev/null)
  if [ -z "$left" ]; then pass; else fail "$1: left behind: $left"; fi
}

# The sample: every row, every value.
"$CLI" decode "$L" "$D" --iso >"$TMP/sample.jsonl"
check "sample xlsx" 0 "$CLI" decode "$L" "$D" --format xlsx --out "$TMP/sample.xlsx"
compare "sample xlsx holds the rows" xlsx "$TMP/sample.jsonl" "$TMP/sample.xlsx"
check "sample sqlite" 0 "$CLI" decode "$L" "$D" --format sqlite --out "$TMP/sample.db"
compare "sample sqlite holds the rows" sqlite "$TMP/sample.jsonl" "$TMP/sample.db"
# The user's locale does not change the values, only how dates are shown.
check "sample xlsx, pt_BR" 0 env LC_ALL=pt_BR.UTF-8 "$CLI" decode "$L" "$D" --format xlsx --out "$TMP/br.xlsx"
compare "sample xlsx, pt_BR, holds the rows" xlsx "$TMP/sample.jsonl" "$TMP/br.xlsx"
unzip -p "$TMP/br.xlsx" xl/styles.xml >"$TMP/styles.xml"
expect_text "pt_BR dates shown dd/mm/yyyy" "$TMP/styles.xml" 'formatCode="dd/mm/yyyy"'
expect_text "amounts shown with two decimals" "$TMP/styles.xml" 'formatCode="0.00"'
unzip -p "$TMP/sample.xlsx" xl/styles.xml >"$TMP/styles.xml"
expect_text "ISO dates without --iso? no: the system's" "$TMP/styles.xml" 'formatCode="'
"$CLI" decode "$L" "$D" --format xlsx --out "$TMP/iso.xlsx" --iso
unzip -p "$TMP/iso.xlsx" xl/styles.xml >"$TMP/styles.xml"
expect_text "--iso dates shown yyyy-mm-dd" "$TMP/styles.xml" 'formatCode="yyyy-mm-dd"'
unzip -p "$TMP/sample.xlsx" xl/workbook.xml >"$TMP/workbook.xml"
expect_text "a sheet named by id and name" "$TMP/workbook.xml" 'name="U DETALHE SEGMENTO U"'
# Identifiers keep their zeros, amounts are numbers (the sheet's XML).
unzip -p "$TMP/sample.xlsx" xl/worksheets/sheet4.xml >"$TMP/sheet4.xml"
expect_text "an amount is a number" "$TMP/sheet4.xml" '<v>152.5</v>'
expect_text "an agency is text with its zeros" "$TMP/sheet4.xml" '<t>0001</t>'
sqlite3 "$TMP/sample.db" "SELECT printf('%.2f', SUM(VALOR_PAGO)) FROM detalhe_segmento_u" >"$TMP/sum"
expect_line "SQL sums the amounts" "$TMP/sum" 1 "$(sqlite3 "$TMP/sample.db" "SELECT printf('%.2f', SUM(CAST(VALOR_PAGO AS REAL))) FROM detalhe_segmento_u")"
sqlite3 "$TMP/sample.db" "SELECT arquivo_layout, arquivo_dados FROM layout WHERE registro='U'" >"$TMP/names"
expect_line "layout table names the files" "$TMP/names" 1 "$L|$D"

# A file of every field kind: text with specials and accents, numbers with
# leading zeros, blanks, signs and 17 digits, implied decimals, dates blank,
# before 1900 and on 29 February, logicals, an unconverted letter, a name
# used twice.
G=$TMP/kinds
sed 's/$/\r/' >"$G.rvl" <<'RVL'
DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="S|N",LINETERMINATOR="CRLF"
LINEID="1",LINENAME="Todos os tipos",POSITION=0,CLASS=1,GROUP="",LINESIZE=54,TEXT="1";SIZE=1;OBSERV="",FIELD=TEXTO;SIZE=6;FORMAT=A;OBSERV="",FIELD=CONTA;SIZE=5.0;FORMAT=N;OBSERV="",FIELD=VALOR;SIZE=8.2;FORMAT=N;OBSERV="",FIELD=DATA;SIZE=8;FORMAT=D;OBSERV="",FIELD=FLAG;SIZE=1;FORMAT=B;OBSERV="",FIELD=OUTRO;SIZE=3;FORMAT=x;OBSERV="",FIELD=TEXTO;SIZE=2;FORMAT=A;OBSERV="",FIELD=QTD;SIZE=3.0;FORMAT=N;OBSERV="",FIELD=GRANDE;SIZE=17.0;FORMAT=N;OBSERV=""
LINEID="2",LINENAME="Outro",POSITION=0,CLASS=1,GROUP="",LINESIZE=4,TEXT="2";SIZE=1;OBSERV="",FIELD=linha;SIZE=3;FORMAT=A;OBSERV=""
RVL
$PY - "$G.ret" <<'PY'
import sys
rows = [
    ("1", 'Ol\xe1,"x', "01234", "00015250", "25122020", "S", "abc", "zz", "123", "12345678901234567"),
    ("1", "      ", "     ", "        ", "00000000", "N", "   ", "  ", "  7", "00000000000000001"),
    ("1", "t\x01\tx;a", "-0012", "-0001250", "01011899", "X", "1 2", "\xe9\xe7", "000", "            12345"),
    ("1", "\xc7\xc3O\u20ac  ", "12345", "99999999", "29022024", "S", "   ", "a'", "999", "99999999999999999"),
    ("2", "abc"),
    ("1", "      ", "00000", "00000000", "        ", "N", "0.5", "  ", "010", "                 "),
]
with open(sys.argv[1], "wb") as f:
    for r in rows:
        f.write("".join(r).encode("cp1252") + b"\r\n")
PY
"$CLI" decode "$G.rvl" "$G.ret" --iso >"$G.jsonl"
check "kinds xlsx" 0 "$CLI" decode "$G.rvl" "$G.ret" --format xlsx --out "$G.xlsx"
compare "kinds xlsx holds the rows" xlsx "$G.jsonl" "$G.xlsx"
check "kinds sqlite" 0 "$CLI" decode "$G.rvl" "$G.ret" --format sqlite --out "$G.db"
compare "kinds sqlite holds the rows" sqlite "$G.jsonl" "$G.db"
sqlite3 "$G.db" "SELECT typeof(FLAG), typeof(CONTA), typeof(DATA) FROM todos_os_tipos WHERE linha=2" >"$TMP/types"
expect_line "sqlite types: logical, blank number, blank date" "$TMP/types" 1 "integer|null|null"
sqlite3 "$G.db" "SELECT name FROM pragma_table_info('outro')" >"$TMP/cols"
expect_line "a field named linha gets a column of its own" "$TMP/cols" 2 "linha_2"

# The same data gives the same bytes: the workbook's time is the data
# file's, not the clock's.
sleep 1.1
"$CLI" decode "$L" "$D" --format xlsx --out "$TMP/again-same.xlsx"
expect_same "xlsx: identical input, identical bytes" "$TMP/again-same.xlsx" "$TMP/sample.xlsx"
cp "$D" "$TMP/dated.ret" && touch -d "2021-03-04 05:06:07 UTC" "$TMP/dated.ret"
"$CLI" decode "$L" "$TMP/dated.ret" --format xlsx --out "$TMP/dated.xlsx"
unzip -p "$TMP/dated.xlsx" docProps/core.xml >"$TMP/core.xml"
expect_text "xlsx: created when the data file was" "$TMP/core.xml" ">2021-03-04T05:06:07Z</dcterms:created>"

# A column holds one kind down its rows: a number without decimals is text
# in every row (CONTA 01234 beside 12345, QTD 123 beside 010), one with
# decimals a number in every row; dates are dates but for the one before
# 1900.
$PY - "$G.xlsx" >"$TMP/kinds-cols" <<'PY'
import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
rows = list(sheet.iter_rows(values_only=True))
title = rows[0]
for name in ("CONTA", "QTD", "GRANDE", "VALOR"):
    col = title.index(name)
    kinds = sorted({type(r[col]).__name__ for r in rows[1:] if r[col] is not None})
    print(name, " ".join(kinds))
PY
expect_line "numbers without decimals: text in every row" "$TMP/kinds-cols" 1 "CONTA str"
expect_line "counts: text in every row" "$TMP/kinds-cols" 2 "QTD str"
expect_line "17 digits: text in every row" "$TMP/kinds-cols" 3 "GRANDE str"
expect_line "amounts: numbers in every row" "$TMP/kinds-cols" 4 "VALOR float int"

# Excel reads "_xHHHH_" in a cell's text as a character: a literal one is
# written with its "_" escaped, and read back as it was.
X=$TMP/escape
printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="S|N",LINETERMINATOR="LF"\r\nLINEID="",LINENAME="Textos",POSITION=0,CLASS=1,GROUP="",LINESIZE=16,FIELD=T_x0041_;SIZE=16;FORMAT=A;OBSERV=""\r\n' >"$X.rvl"
printf '_x0041_ab_x00zz_\n__x005F_x0042_ab\n_X0041_ _x004a_c\n' >"$X.ret"
"$CLI" decode "$X.rvl" "$X.ret" --iso >"$X.jsonl"
check "escapes xlsx" 0 "$CLI" decode "$X.rvl" "$X.ret" --format xlsx --out "$X.xlsx"
compare "escapes: the text read back as it was" xlsx "$X.jsonl" "$X.xlsx"
unzip -p "$X.xlsx" xl/worksheets/sheet1.xml >"$TMP/escape.xml"
expect_text "escapes: a literal _x0041_ written _x005F_x0041_" "$TMP/escape.xml" "<t>_x005F_x0041_ab_x00zz_</t>"
expect_text "escapes: the title too" "$TMP/escape.xml" "<t>T_x005F_x0041_</t>"

# A second run into the same database: its tables replaced, a table of the
# user's kept.
sqlite3 "$G.db" "CREATE TABLE minha (x); INSERT INTO minha VALUES (42);"
head -n 1 "$G.ret" >"$G-one.ret"
check "second run" 0 "$CLI" decode "$G.rvl" "$G-one.ret" --format sqlite --out "$G.db"
sqlite3 "$G.db" "SELECT COUNT(*) FROM todos_os_tipos; SELECT x FROM minha; SELECT linhas FROM layout WHERE tabela='todos_os_tipos'" >"$TMP/second"
expect_line "second run: the rows of the second file" "$TMP/second" 1 "1"
expect_line "second run: the user's table stays" "$TMP/second" 2 "42"
expect_line "second run: layout counts anew" "$TMP/second" 3 "1"
# A second run keeps what the user set on the earlier run's tables: their
# indexes and triggers, and the database's write-ahead-log mode; no log is
# left beside it.
cp "$G.db" "$TMP/kept.db"
sqlite3 "$TMP/kept.db" "PRAGMA journal_mode=WAL; CREATE INDEX minha_conta ON todos_os_tipos(CONTA);
  CREATE TABLE contagem (n); CREATE TRIGGER conta AFTER INSERT ON todos_os_tipos BEGIN INSERT INTO contagem VALUES (1); END;" >/dev/null
check "second run: kept settings" 0 "$CLI" decode "$G.rvl" "$G.ret" --format sqlite --out "$TMP/kept.db"
sqlite3 "$TMP/kept.db" "PRAGMA journal_mode; SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type IN ('index','trigger') AND sql IS NOT NULL ORDER BY name)" >"$TMP/kept"
expect_line "second run: write-ahead log kept" "$TMP/kept" 1 "wal"
expect_line "second run: the user's index and trigger kept" "$TMP/kept" 2 "conta,minha_conta"
compare "second run: kept settings, the rows" sqlite "$G.jsonl" "$TMP/kept.db"
if [ -e "$TMP/kept.db-wal" ] || [ -e "$TMP/kept.db-shm" ]; then fail "second run: a log left beside"; else pass; fi
no_temp "second run: kept settings, no temporary file" "$TMP"
# An index that cannot be made again (on a column the user added) refuses
# the run, the database as it was.
cp "$G.db" "$TMP/kept.db"
sqlite3 "$TMP/kept.db" "ALTER TABLE todos_os_tipos ADD COLUMN minha; CREATE INDEX na_minha ON todos_os_tipos(minha)"
cp "$TMP/kept.db" "$TMP/kept-old.db"
check "second run: an index that cannot be remade" 1 "$CLI" decode "$G.rvl" "$G.ret" --format sqlite --out "$TMP/kept.db"
expect_text "second run: an index that cannot be remade: said" "$TMP/err" "tem \"na_minha\", sobre uma tabela de uma exportação anterior, que não pôde ser refeito"
expect_same "second run: an index that cannot be remade: kept" "$TMP/kept.db" "$TMP/kept-old.db"
no_temp "second run: an index that cannot be remade: no temporary file" "$TMP"

# A table of the user's is never dropped: one named like a table this run
# makes, or a `layout` of the user's, refuses the run, the database as it was.
for case in "todos_os_tipos:CREATE TABLE todos_os_tipos (minhacoluna); INSERT INTO todos_os_tipos VALUES ('meu dado')" \
            "Todos_Os_Tipos:CREATE TABLE Todos_Os_Tipos (minhacoluna); INSERT INTO Todos_Os_Tipos VALUES ('meu dado')" \
            "layout:CREATE TABLE layout (a, b); INSERT INTO layout VALUES ('meu dado', 1)"; do
  table=${case%%:*}
  rm -f "$TMP/user.db"
  sqlite3 "$TMP/user.db" "${case#*:}"
  cp "$TMP/user.db" "$TMP/user-old.db"
  check "user's $table: refused" 1 "$CLI" decode "$G.rvl" "$G.ret" --format sqlite --out "$TMP/user.db"
  expect_text "user's $table: said, with the table" "$TMP/err" "já tem uma tabela \"$(echo "$table" | tr A-Z a-z)\" que não foi feita por uma exportação do Ravelin"
  expect_same "user's $table: the database kept" "$TMP/user.db" "$TMP/user-old.db"
  no_temp "user's $table: no temporary file" "$TMP"
done
# Nor is one an earlier run's `layout` does not name, beside the tables that
# run made (those are replaced).
cp "$G.db" "$TMP/user.db"
sqlite3 "$TMP/user.db" "DELETE FROM layout WHERE tabela='outro'; DROP TABLE outro; CREATE TABLE outro (x); INSERT INTO outro VALUES ('meu dado')"
cp "$TMP/user.db" "$TMP/user-old.db"
check "user's table beside ours: refused" 1 "$CLI" decode "$G.rvl" "$G.ret" --format sqlite --out "$TMP/user.db"
expect_text "user's table beside ours: said" "$TMP/err" "tabela \"outro\""
expect_same "user's table beside ours: kept" "$TMP/user.db" "$TMP/user-old.db"
# A target that is not a database is refused and kept.
echo "not a database" >"$TMP/text.db"
check "not a database" 1 "$CLI" decode "$G.rvl" "$G.ret" --format sqlite --out "$TMP/text.db"
expect_text "not a database: said" "$TMP/err" "não é um banco de dados SQLite"
expect_line "not a database: kept" "$TMP/text.db" 1 "not a database"
no_temp "not a database: no temporary file" "$TMP"

# XLSX replaces a workbook only: a database, a text or a zip that holds no
# workbook is refused and kept; an empty file is replaced.
printf 'PK\003\004 not a workbook' >"$TMP/other.zip"
for other in "$TMP/sample.db" "$TMP/text.db" "$TMP/other.zip"; do
  cp "$other" "$TMP/other-old"
  check "xlsx into $(basename "$other"): refused" 1 "$CLI" decode "$G.rvl" "$G.ret" --format xlsx --out "$other"
  expect_text "xlsx into $(basename "$other"): said" "$TMP/err" "não é uma planilha XLSX; ele não foi substituído"
  expect_same "xlsx into $(basename "$other"): kept" "$other" "$TMP/other-old"
  no_temp "xlsx into $(basename "$other"): no temporary file" "$TMP"
done
cp "$G.xlsx" "$TMP/again.xlsx"
check "xlsx over a workbook" 0 "$CLI" decode "$L" "$D" --format xlsx --out "$TMP/again.xlsx"
compare "xlsx over a workbook: the new rows" xlsx "$TMP/sample.jsonl" "$TMP/again.xlsx"
: >"$TMP/empty.xlsx"
check "xlsx over an empty file" 0 "$CLI" decode "$L" "$D" --format xlsx --out "$TMP/empty.xlsx"

# A database another program has open (its write-ahead log beside it) is
# not copied without the rows the log may hold: refused, left as it is.
cp "$G.db" "$TMP/open.db"
echo "log" >"$TMP/open.db-wal"
check "open elsewhere" 1 "$CLI" decode "$G.rvl" "$G.ret" --format sqlite --out "$TMP/open.db"
expect_text "open elsewhere: said" "$TMP/err" "tem um arquivo -wal de outro programa"
expect_same "open elsewhere: kept" "$TMP/open.db" "$G.db"
rm -f "$TMP/open.db-wal"

# Usage.
check "xlsx needs --out" 2 "$CLI" decode "$G.rvl" "$G.ret" --format xlsx
expect_text "xlsx needs --out: said" "$TMP/err" "falta --out ARQUIVO"
check "help lists every format" 0 "$CLI" decode --help
expect_text "help: xlsx" "$TMP/out" "xlsx: uma planilha Excel"
expect_text "help: sqlite" "$TMP/out" "sqlite: um banco SQLite"

# The README lists every format --help lists, from the same table.
README=$EXAMPLES/../README.md
for f in $("$CLI" decode --help | sed -n 's/^  --format \([a-z|]*\).*/\1/p' | tr '|' ' '); do
  expect_text "README lists format $f" "$README" "| \`$f\` |"
done

# A layout of many record types: a sheet each, each with its file open
# until the end; the limit of open files is raised as far as allowed, and
# where it cannot be the run fails and says why.
M=$TMP/many
$PY - "$M" <<'PY'
import sys
base = sys.argv[1]
lines = ['DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="S|N",LINETERMINATOR="CRLF"']
for i in range(600):
    lines.append('LINEID="%04d",LINENAME="T%d",POSITION=0,CLASS=1,GROUP="",LINESIZE=6,'
                 'TEXT="%04d";SIZE=4;OBSERV="",FIELD=V;SIZE=2;FORMAT=A;OBSERV=""' % (i, i, i))
open(base + ".rvl", "w").write("\r\n".join(lines) + "\r\n")
open(base + ".ret", "w").write("".join("%04dab\r\n" % i for i in range(600)))
PY
"$CLI" decode "$M.rvl" "$M.ret" --iso >"$M.jsonl"
check "many types, soft limit 256" 0 bash -c 'ulimit -Sn 256; exec "$@"' _ "$CLI" decode "$M.rvl" "$M.ret" --format xlsx --out "$M.xlsx"
compare "many types: every row" xlsx "$M.jsonl" "$M.xlsx"
# The sheets' rows wait in one file, whatever the count of sheets: a hard
# limit of open files far below it is no obstacle.
check "many types, hard limit 256" 0 bash -c 'ulimit -n 256; exec "$@"' _ "$CLI" decode "$M.rvl" "$M.ret" --format xlsx --out "$M-2.xlsx"
compare "many types, hard limit: every row" xlsx "$M.jsonl" "$M-2.xlsx"
no_temp "many types, hard limit: no temporary file" "$TMP"

# Excel's row limit: the 1,048,576th data line goes on in a second sheet.
R=$TMP/rows
printf 'DATEFORMAT="ddmmyyyy",DECIMALSEPARATOR="",BOOLFORMAT="S|N",LINETERMINATOR="LF"\r\nLINEID="",LINENAME="Muitas",POSITION=0,CLASS=1,GROUP="",LINESIZE=1,FIELD=N;SIZE=1.0;FORMAT=N;OBSERV=""\r\n' >"$R.rvl"
yes 7 | head -n 1048577 >"$R.ret"
check "row limit" 0 "$CLI" decode "$R.rvl" "$R.ret" --format xlsx --out "$R.xlsx"
unzip -p "$R.xlsx" xl/workbook.xml >"$TMP/workbook.xml"
expect_text "row limit: first sheet" "$TMP/workbook.xml" 'name="Muitas"'
expect_text "row limit: second sheet" "$TMP/workbook.xml" 'name="Muitas (2)"'
unzip -p "$R.xlsx" xl/worksheets/sheet1.xml | grep -o '<row r="[0-9]*"' | tail -1 >"$TMP/last1"
unzip -p "$R.xlsx" xl/worksheets/sheet2.xml | grep -o '<row r="[0-9]*"[^>]*><c r="A[0-9]*"[^>]*><v>[0-9]*' | tail -1 >"$TMP/last2"
expect_line "row limit: the first sheet is full" "$TMP/last1" 1 '<row r="1048576"'
expect_text "row limit: the second holds the last line" "$TMP/last2" '<v>1048577'

# Every workbook written is a whole zip, as unzip tests it (each part's CRC
# and sizes).
for book in "$TMP/sample.xlsx" "$G.xlsx" "$X.xlsx" "$M.xlsx" "$R.xlsx"; do
  check "unzip -t $(basename "$book")" 0 unzip -tq "$book"
done

# Failures: the old file stays whole, nothing is left behind, exit 1.
for fmt in xlsx sqlite; do
  O=$TMP/fail-$fmt
  mkdir -p "$O"
  # The old file: a database for SQLite (whose tables a run keeps), a
  # workbook for XLSX (any other file is not replaced at all).
  if [ $fmt = sqlite ]; then cp "$TMP/sample.db" "$O/old.$fmt"; else cp "$G.xlsx" "$O/old.$fmt"; fi
  cp "$O/old.$fmt" "$O/out.$fmt"
  # A data error ends the run before anything replaces the file.
  printf '1bad\r\n' >>"$O/bad.ret"
  cat "$G.ret" "$O/bad.ret" >"$O/bad2.ret"
  check "$fmt: data error" 1 "$CLI" decode "$G.rvl" "$O/bad2.ret" --format $fmt --out "$O/out.$fmt"
  expect_same "$fmt: data error: old file kept" "$O/out.$fmt" "$O/old.$fmt"
  no_temp "$fmt: data error: no temporary file" "$O"
  rm -f "$O/bad.ret" "$O/bad2.ret"
  # A write or a sync that fails.
  check "$fmt: failing write" 1 env LD_PRELOAD="$SHIM" RAVELIN_FAIL_WRITES="out.$fmt.ravelin:28" "$CLI" decode "$L" "$D" --format $fmt --out "$O/out.$fmt"
  expect_text "$fmt: failing write: said" "$TMP/err" "No space left on device"
  expect_same "$fmt: failing write: old file kept" "$O/out.$fmt" "$O/old.$fmt"
  no_temp "$fmt: failing write: no temporary file" "$O"
  # The same once the old file is copied (SQLite's own writes).
  check "$fmt: failing write later" 1 env LD_PRELOAD="$SHIM" RAVELIN_FAIL_WRITES="out.$fmt.ravelin:28:4096" "$CLI" decode "$L" "$D" --format $fmt --out "$O/out.$fmt"
  expect_text "$fmt: failing write later: said" "$TMP/err" "No space left on device"
  expect_text "$fmt: failing write later: where" "$TMP/err" "$O/out.$fmt"
  expect_same "$fmt: failing write later: old file kept" "$O/out.$fmt" "$O/old.$fmt"
  no_temp "$fmt: failing write later: no temporary file" "$O"
  # /dev/full is no file to replace.
  check "$fmt: /dev/full" 1 "$CLI" decode "$L" "$D" --format $fmt --out /dev/full
  # A signal while the file is put on disk.
  if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    for sig in INT TERM; do
      (strace -f -o /dev/null -e inject=fsync:signal=SIG$sig:when=1 "$CLI" decode "$L" "$D" --format $fmt --out "$O/out.$fmt" >/dev/null 2>&1; true) 2>/dev/null
      expect_same "$fmt: SIG$sig: old file kept" "$O/out.$fmt" "$O/old.$fmt"
      no_temp "$fmt: SIG$sig: no temporary file" "$O"
    done
  fi
done
# A full disk (a small tmpfs, where this user may mount one).
F=$TMP/full
mkdir -p "$F"
if mount -t tmpfs -o size=256k tmpfs "$F" 2>/dev/null; then
  for fmt in xlsx sqlite; do
    if [ $fmt = sqlite ]; then cp "$G.db" "$TMP/old.$fmt"; else cp "$G.xlsx" "$TMP/old.$fmt"; fi
    cp "$TMP/old.$fmt" "$F/out.$fmt"
    for room in 0 96; do
      # No room at all, then room for the copy of the old file and the
      # first rows, not for the rest (the writers' own writes fail).
      rm -f "$F/filler"
      head -c $((256 * 1024)) /dev/zero >"$F/filler" 2>/dev/null
      [ $room -gt 0 ] && truncate -s -$((room * 1024)) "$F/filler"
      check "$fmt: full disk, ${room}k free" 1 "$CLI" decode "$R.rvl" "$R.ret" --format $fmt --out "$F/out.$fmt"
      expect_text "$fmt: full disk, ${room}k free: said" "$TMP/err" "$F/out.$fmt: No space left on device"
      expect_same "$fmt: full disk, ${room}k free: old file kept" "$F/out.$fmt" "$TMP/old.$fmt"
      no_temp "$fmt: full disk, ${room}k free: no temporary file" "$F"
    done
    rm -f "$F/filler"
  done
  # The rows XLSX keeps until the end wait beside the target: a full
  # temporary folder does not cut the workbook short.
  head -c $((512 * 1024)) /dev/zero >"$F/filler" 2>/dev/null
  check "xlsx, full TMPDIR" 0 env TMPDIR="$F" "$CLI" decode "$G.rvl" "$G.ret" --format xlsx --out "$TMP/tmpdir.xlsx"
  compare "xlsx, full TMPDIR: the workbook is whole" xlsx "$G.jsonl" "$TMP/tmpdir.xlsx"
  rm -f "$F/filler"
  umount "$F"
else
  echo "export tests: no tmpfs mount here; the full-disk case is left to the failing writes"
fi

# decode --codes: the workbook and the base hold the meaning column after
# each field with CODES, as the JSON Lines rows of the same run do, one
# code given outside the table (an empty meaning).
RL=$EXAMPLES/banco-ravelin-regras.rvl
LC_ALL=C sed -e '3s/^\(.\{15\}\)06/\102/' -e '5s/^\(.\{15\}\)06/\199/' \
  "$EXAMPLES/banco-ravelin-regras.ret" >"$TMP/codes.ret"
"$CLI" decode "$RL" "$TMP/codes.ret" --iso --codes >"$TMP/codes.jsonl"
expect_text "jsonl rows hold the meaning" "$TMP/codes.jsonl" '"MOVIMENTO": "02", "MOVIMENTO_significado": "Entrada confirmada"'
check "xlsx --codes" 0 "$CLI" decode "$RL" "$TMP/codes.ret" --format xlsx --out "$TMP/codes.xlsx" --codes
compare "xlsx --codes holds the rows and meanings" xlsx "$TMP/codes.jsonl" "$TMP/codes.xlsx"
$PY - "$TMP/codes.xlsx" >"$TMP/xcodes" <<'EOPY'
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
sheet = [s for s in book.worksheets if s.title.startswith("T ")][0]
rows = list(sheet.iter_rows(values_only=True))
at = rows[0].index("MOVIMENTO")
print(rows[0][at + 1], *["%s=%s" % (r[at], r[at + 1] or "") for r in rows[1:]], sep="|")
EOPY
expect_line "xlsx meaning column" "$TMP/xcodes" 1 "MOVIMENTO_significado|02=Entrada confirmada|99=|06=Liquidação"
check "sqlite --codes" 0 "$CLI" decode "$RL" "$TMP/codes.ret" --format sqlite --out "$TMP/codes.db" --codes
compare "sqlite --codes holds the rows and meanings" sqlite "$TMP/codes.jsonl" "$TMP/codes.db"
sqlite3 "$TMP/codes.db" "SELECT linha, MOVIMENTO, quote(MOVIMENTO_significado) FROM detalhe_segmento_t ORDER BY linha" | paste -sd' ' >"$TMP/scodes"
expect_line "sqlite meaning column" "$TMP/scodes" 1 "3|02|'Entrada confirmada' 5|99|'' 7|06|'Liquidação'"
sqlite3 "$TMP/codes.db" "SELECT group_concat(name, ',') FROM pragma_table_info('detalhe_segmento_u') WHERE name LIKE 'MOVIMENTO%'" >"$TMP/scols"
expect_line "sqlite column after the code" "$TMP/scols" 1 "MOVIMENTO,MOVIMENTO_significado"
# With the option, a failing write or a data error leaves the old file as
# it was, no temporary file behind, and says so.
for fmt in xlsx sqlite; do
  O=$TMP/codes-fail-$fmt
  mkdir -p "$O"
  cp "$TMP/codes.$([ $fmt = sqlite ] && echo db || echo xlsx)" "$O/old.$fmt"
  cp "$O/old.$fmt" "$O/out.$fmt"
  check "$fmt --codes: failing write" 1 env LD_PRELOAD="$SHIM" RAVELIN_FAIL_WRITES="out.$fmt.ravelin:28" "$CLI" decode "$RL" "$TMP/codes.ret" --format $fmt --out "$O/out.$fmt" --codes
  expect_text "$fmt --codes: failing write: said" "$TMP/err" "No space left on device"
  expect_same "$fmt --codes: failing write: old file kept" "$O/out.$fmt" "$O/old.$fmt"
  no_temp "$fmt --codes: failing write: no temporary file" "$O"
  { cat "$TMP/codes.ret"; printf 'X\r\n'; } >"$O/bad.ret"
  check "$fmt --codes: data error" 1 "$CLI" decode "$RL" "$O/bad.ret" --format $fmt --out "$O/out.$fmt" --codes
  expect_same "$fmt --codes: data error: old file kept" "$O/out.$fmt" "$O/old.$fmt"
  no_temp "$fmt --codes: data error: no temporary file" "$O"
done
# Without the option, and for a layout without CODES, nothing changes.
"$CLI" decode "$RL" "$TMP/codes.ret" --format sqlite --out "$TMP/plain.db"
sqlite3 "$TMP/plain.db" "SELECT count(*) FROM pragma_table_info('detalhe_segmento_t') WHERE name LIKE '%_significado'" >"$TMP/none"
expect_line "no meaning column without --codes" "$TMP/none" 1 "0"
"$CLI" decode "$L" "$D" --format xlsx --out "$TMP/nc-a.xlsx"
"$CLI" decode "$L" "$D" --format xlsx --out "$TMP/nc-b.xlsx" --codes
# Every part of the workbook but its time of writing is the same.
$PY - "$TMP/nc-a.xlsx" "$TMP/nc-b.xlsx" >"$TMP/parts" <<'EOPY'
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])
names = [n for n in a.namelist() if n != "docProps/core.xml"]
print(len(names), [n for n in names if n not in b.namelist() or a.read(n) != b.read(n)])
EOPY
expect_line "no CODES: xlsx the same" "$TMP/parts" 1 "$(unzip -Z1 "$TMP/nc-a.xlsx" | grep -vc '^docProps/core.xml$') []"

finish "export"
