#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only when some
# are missing, so a second run costs nothing. Sourced by run.sh and test.sh.
ravelin_install_deps() {
  local wanted=("$@") missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "Faltam pacotes (${missing[*]}); rode como root." >&2; return 1; }
    sudo=sudo
  fi
  echo "Instalando: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

RAVELIN_BUILD_PACKAGES=(g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n fonts-dejavu-core fonts-liberation pkg-config zlib1g-dev
  libsqlite3-dev libisal-dev)
RAVELIN_TEST_PACKAGES=(clang libclang-rt-14-dev clang-tidy-14 xvfb xauth x11-utils x11-apps xdotool poppler-utils
  dpkg-dev desktop-file-utils shared-mime-info strace locales libc-l10n openbox python3-openpyxl sqlite3
  unzip)

ravelin_configure() {  # build dir, extra cmake args...
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$RAVELIN_ROOT" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
  elif [ $# -gt 0 ]; then
    # A folder configured before still gets the options asked for now.
    cmake -B "$dir" "$@" >/dev/null
  fi
}
