#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the core and the
# command line, from a configured build folder's compile_commands.json (the
# main build's by default). Any finding is an error and fails the script.
set -euo pipefail
RAVELIN_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$RAVELIN_ROOT/build}
jobs=${RAVELIN_TIDY_JOBS:-$(nproc)}
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json; configure first" >&2; exit 2; }
# The moc and the sources generated into the build folder are not ours to tidy.
run-clang-tidy-14 -p "$build" -quiet -j "$jobs" "^$RAVELIN_ROOT/src/(core|cli)/"
