#!/usr/bin/env bash
# Builds everything and runs every test: the main build (GUI tests on the
# offscreen platform, the end-to-end run under Xvfb), clang-tidy over the core
# and the command line, the core, the command line and the GUI tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and short fuzzing runs.
# Every build treats warnings as errors.
set -euo pipefail
RAVELIN_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$RAVELIN_ROOT/scripts/deps.sh"
ravelin_install_deps "${RAVELIN_BUILD_PACKAGES[@]}" "${RAVELIN_TEST_PACKAGES[@]}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

LOGS=$(mktemp -d)
# Runs ctest in a build folder, keeping its output for the closing count.
# The tests' own files (GoogleTest's TempDir, mktemp, QTemporaryDir) go in a
# folder of the run, removed after it: runs after runs would otherwise fill
# /tmp with the fixtures of every failed or cut-short test.
run_ctest() {
  local dir=$1 name=$2 scratch rc
  shift 2
  scratch=$(mktemp -d)
  chmod 1777 "$scratch"  # as /tmp: tests run parts as another user
  (cd "$dir" && TEST_TMPDIR="$scratch/" TMPDIR="$scratch" \
    ctest --output-on-failure --timeout 600 "$@") 2>&1 | tee "$LOGS/$name.log"
  rc=${PIPESTATUS[0]}
  rm -rf "$scratch"
  return "$rc"
}
# One closing line over all three runs.
summary() {
  local passed=0 failed=0 line total bad
  for f in "$LOGS"/*.log; do
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$f" | tail -1) || continue
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  done
  echo "$passed passed, $failed failed"
}
trap 'summary; rm -rf "$LOGS"' EXIT

echo "== main build"
ravelin_configure "$RAVELIN_ROOT/build" -DRAVELIN_WERROR=ON
cmake --build "$RAVELIN_ROOT/build" -j2
run_ctest "$RAVELIN_ROOT/build" main -j2

echo "== clang-tidy"
bash "$RAVELIN_ROOT/scripts/tidy.sh" "$RAVELIN_ROOT/build"

echo "== core, command line and GUI tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ravelin_configure "$RAVELIN_ROOT/build-asan" -DRAVELIN_GUI=ON -DRAVELIN_BENCH=OFF -DRAVELIN_SANITIZE=ON \
  -DRAVELIN_WERROR=ON
cmake --build "$RAVELIN_ROOT/build-asan" -j2
run_ctest "$RAVELIN_ROOT/build-asan" asan -j2

echo "== fuzzing (${RAVELIN_FUZZ_SECONDS:-20} s per target)"
ravelin_configure "$RAVELIN_ROOT/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DRAVELIN_FUZZ=ON -DRAVELIN_WERROR=ON
cmake -B "$RAVELIN_ROOT/build-fuzz" -DRAVELIN_FUZZ_SECONDS="${RAVELIN_FUZZ_SECONDS:-20}" >/dev/null
cmake --build "$RAVELIN_ROOT/build-fuzz" -j2
run_ctest "$RAVELIN_ROOT/build-fuzz" fuzz
