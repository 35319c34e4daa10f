#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the core and the
# command line, from a configured build folder's compile_commands.json (the
# main build's by default). Any finding is an error and fails the script.
# Version 14 by name: a newer clang-tidy brings new bugprone-* checks, which
# would fail CI on a machine upgrade rather than on a change of ours.
set -euo pipefail
RAVELIN_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$RAVELIN_ROOT/build}
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json; configure first" >&2; exit 2; }
# Only our sources: the moc's output in the build folder is not ours to tidy.
# The invocation lines and "N warnings generated" (warnings in system headers,
# never shown) are dropped; findings keep their file:line and check name.
run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$build" -quiet -j "${RAVELIN_TIDY_JOBS:-$(nproc)}" \
  "^$RAVELIN_ROOT/src/(core|cli)/" 2>&1 |
  sed -E -e 's/\x1b\[[0-9;]*m//g' -e '/^clang-tidy-14 /d' -e '/^[0-9]+ warnings? generated\.$/d'
