#!/usr/bin/env bash
# cpack -G DEB builds a package that holds the installed files under /usr and
# declares the Debian packages the programs need.
set -uo pipefail
CPACK=$1 BUILD=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fails=0
ok() { echo "ok: $1"; }
bad() { echo "FALHOU: $1"; fails=$((fails + 1)); }

(cd "$TMP" && "$CPACK" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$TMP/out") >"$TMP/cpack.log" 2>&1 ||
  { cat "$TMP/cpack.log"; bad "cpack -G DEB"; exit 1; }
deb=$(ls "$TMP"/out/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { cat "$TMP/cpack.log"; bad "no .deb was written"; exit 1; }
ok "built $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$TMP/contents"
for f in /usr/bin/ravelin /usr/bin/ravelin-cli /usr/share/applications/ravelin.desktop \
  /usr/share/icons/hicolor/scalable/apps/ravelin.svg /usr/share/mime/packages/ravelin.xml; do
  grep -qxF "$f" "$TMP/contents" && ok "$f" || bad "$f is not in the package"
done
# Nothing from the build tree or the tests (the write-failure library).
grep -E 'failwrite|/build/|\.a$' "$TMP/contents" && bad "build or test files in the package" || ok "no build or test files"

[ "$(dpkg-deb -f "$deb" Package)" = ravelin ] && ok "Package: ravelin" || bad "package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
tr ',' '\n' <<<"$depends" | sed -E 's/^ +//; s/[ (].*//' >"$TMP/depends"
for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 zlib1g libisal2 libsqlite3-0; do
  grep -qxF "$p" "$TMP/depends" && ok "depends on $p" || bad "Depends lacks $p"
done
# The workbook is written by our own zip writer: no XLSX library is needed.
grep -qxF libxlsxwriter4 "$TMP/depends" && bad "Depends names libxlsxwriter4, which nothing uses" || ok "no libxlsxwriter4"

[ $fails -eq 0 ] && echo "all package checks passed" || { echo "$fails package checks failed"; exit 1; }
