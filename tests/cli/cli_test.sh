#!/usr/bin/env bash
# Runs ravelin-cli as a user would and compares what it prints and writes.
# Usage: cli_test.sh RAVELIN_CLI TEST_DATA_DIR EXAMPLES_DIR
set -u
CLI=$1
DATA=$2
EXAMPLES=$3
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
passed=0
failed=0

check() {  # name, expected exit code, command...
  local name=$1 want=$2
  shift 2
  "$@" >"$TMP/out" 2>"$TMP/err"
  local got=$?
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: exit $got, expected $want"
    sed 's/^/  out: /' "$TMP/out"
    sed 's/^/  err: /' "$TMP/err"
  fi
}

expect_text() {  # name, file, fixed text to find
  if grep -qF -- "$3" "$2"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $1: '$3' not in:"
    sed 's/^/  /' "$2"
  fi
}

expect_same() {  # name, file a, file b
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $1: $2 and $3 differ"
  fi
}

# resave: the worked example and the sample come back byte for byte
check "resave worked" 0 "$CLI" resave "$DATA/worked.rvl" "$TMP/worked.rvl"
expect_same "resave worked bytes" "$DATA/worked.rvl" "$TMP/worked.rvl"
check "resave sample" 0 "$CLI" resave "$EXAMPLES/banco-ravelin-retorno.rvl" "$TMP/sample.rvl"
expect_same "resave sample bytes" "$EXAMPLES/banco-ravelin-retorno.rvl" "$TMP/sample.rvl"

# resave refuses a layout it cannot read, and leaves the target untouched
echo keep >"$TMP/target.rvl"
check "resave bad" 1 "$CLI" resave "$DATA/bad-line3.rvl" "$TMP/target.rvl"
expect_text "resave bad leaves target" "$TMP/target.rvl" "keep"

# check: ok with counts; errors with file and line
check "check ok" 0 "$CLI" check "$DATA/worked.rvl"
expect_text "check ok text" "$TMP/out" "ok: 1 tipos de registro, 3 campos"
check "check bad" 1 "$CLI" check "$DATA/bad-line3.rvl"
expect_text "check bad where" "$TMP/err" "bad-line3.rvl, linha 3: Syntax error in command line"
check "check missing" 1 "$CLI" check "$TMP/nope.rvl"
expect_text "check missing text" "$TMP/err" "Arquivo Inexistente."

# usage errors
check "no args" 2 "$CLI"
check "unknown" 2 "$CLI" frobnicate
check "check no file" 2 "$CLI" check
check "resave one arg" 2 "$CLI" resave "$DATA/worked.rvl"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
