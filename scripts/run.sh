#!/usr/bin/env bash
# Builds the editor and opens the sample layout in it. Without a display it
# says so and shows what the command line does with the same sample instead.
set -euo pipefail
RAVELIN_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$RAVELIN_ROOT/scripts/deps.sh"
ravelin_install_deps "${RAVELIN_BUILD_PACKAGES[@]}"
ravelin_configure "$RAVELIN_ROOT/build"
cmake --build "$RAVELIN_ROOT/build" -j2 --target ravelin ravelin-cli

LAYOUT="$RAVELIN_ROOT/examples/banco-ravelin-retorno.rvl"
DATA="$RAVELIN_ROOT/examples/banco-ravelin-retorno.ret"
CLI="$RAVELIN_ROOT/build/src/cli/ravelin-cli"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<TXT

Não há tela gráfica aqui (DISPLAY não está definido), então o editor não pode abrir.
Para vê-lo numa tela virtual:  xvfb-run -a build/src/app/ravelin examples/banco-ravelin-retorno.rvl
Enquanto isso, o mesmo layout pela linha de comando (build/src/cli/ravelin-cli):

\$ ravelin-cli check examples/banco-ravelin-retorno.rvl
TXT
  "$CLI" check "$LAYOUT"
  if "$CLI" --help | grep -q ' decode '; then
    echo
    echo "\$ ravelin-cli decode examples/banco-ravelin-retorno.rvl examples/banco-ravelin-retorno.ret --iso | head -4"
    "$CLI" decode "$LAYOUT" "$DATA" --iso | head -4
  fi
  exit 0
fi
exec "$RAVELIN_ROOT/build/src/app/ravelin" "$LAYOUT"
