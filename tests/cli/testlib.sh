# The command-line test scripts' common part: a scratch folder, the counts and
# the checks. Sourced; the caller ends with `finish NAME`.
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
passed=0
failed=0

pass() { passed=$((passed + 1)); }
fail() {  # message, then the lines to show
  failed=$((failed + 1))
  echo "FAIL $1"
}

check() {  # name, expected exit code, command...
  local name=$1 want=$2
  shift 2
  "$@" >"$TMP/out" 2>"$TMP/err"
  local got=$?
  if [ "$got" = "$want" ]; then
    pass
  else
    fail "$name: exit $got, expected $want"
    sed 's/^/  out: /' "$TMP/out"
    sed 's/^/  err: /' "$TMP/err"
  fi
}

expect_text() {  # name, file, fixed text to find
  if grep -qF -- "$3" "$2"; then
    pass
  else
    fail "$1: '$3' not in:"
    sed 's/^/  /' "$2"
  fi
}

expect_same() {  # name, file a, file b
  if cmp -s "$2" "$3"; then
    pass
  else
    fail "$1: $2 and $3 differ"
  fi
}

expect_line() {  # name, file, line number, exact text
  local got
  got=$(sed -n "$3p" "$2")
  if [ "$got" = "$4" ]; then
    pass
  else
    fail "$1: line $3 is '$got', expected '$4'"
  fi
}

# The checks are counted by section as well as in all: `section NAME`
# starts one, and finish lists each with its counts, so a run shows which
# tables it went through and how many checks each made.
section_name=""
section_passed=0
section_failed=0
sections=()
end_section() {
  if [ -n "$section_name" ]; then
    sections+=("$section_name: $((passed - section_passed)) passed, $((failed - section_failed)) failed")
  fi
  section_name=""
}
section() {  # name
  end_section
  section_name=$1
  section_passed=$passed
  section_failed=$failed
}

finish() {  # name of the suite
  end_section
  local s
  for s in "${sections[@]}"; do echo "  $s"; done
  echo "$1: $passed passed, $failed failed"
  # ctest keeps this figure with the test's result (and CDash shows it).
  echo "<CTestMeasurement type=\"numeric/double\" name=\"checks\">$((passed + failed))</CTestMeasurement>"
  [ "$failed" = 0 ]
}
