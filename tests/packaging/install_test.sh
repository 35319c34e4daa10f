#!/usr/bin/env bash
# cmake --install into a temporary prefix puts the programs, the menu entry,
# the icon and the layout file type where a desktop looks for them, and those
# files are valid to the tools that read them.
set -uo pipefail
CMAKE=$1 BUILD=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fails=0
ok() { echo "ok: $1"; }
bad() { echo "FALHOU: $1"; fails=$((fails + 1)); }

"$CMAKE" --install "$BUILD" --prefix "$TMP/usr" >"$TMP/install.log" 2>&1 || { cat "$TMP/install.log"; bad "cmake --install"; exit 1; }

for f in bin/ravelin bin/ravelin-cli; do
  [ -x "$TMP/usr/$f" ] && ok "$f" || bad "$f is missing or not executable"
done
for f in share/applications/ravelin.desktop share/icons/hicolor/scalable/apps/ravelin.svg \
  share/icons/hicolor/scalable/mimetypes/application-x-ravelin-layout.svg share/mime/packages/ravelin.xml; do
  [ -s "$TMP/usr/$f" ] && ok "$f" || bad "$f is missing"
done

# The installed command line runs on its own (no path back into the build).
"$TMP/usr/bin/ravelin-cli" check "$(dirname "$0")/../../examples/banco-ravelin-retorno.rvl" >/dev/null &&
  ok "installed ravelin-cli runs" || bad "installed ravelin-cli does not run"

desktop=$TMP/usr/share/applications/ravelin.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" && ok "desktop-file-validate" || bad "desktop-file-validate"
else
  echo "skip: desktop-file-validate is not installed (desktop-file-utils)"
fi
# What a file manager needs to offer the editor for a layout file.
for line in 'Exec=ravelin %f' 'Icon=ravelin' 'MimeType=application/x-ravelin-layout;' 'Type=Application'; do
  grep -qxF "$line" "$desktop" && ok "$line" || bad "desktop entry lacks '$line'"
done
grep -q '^Name=.' "$desktop" && grep -q '^Comment=.*arquivo' "$desktop" && ok "Portuguese name and comment" ||
  bad "desktop entry lacks its Portuguese name or comment"

# Build a MIME database from the installed XML alone and ask it about .rvl.
if command -v update-mime-database >/dev/null; then
  cp -r "$TMP/usr/share/mime" "$TMP/mimedb"
  update-mime-database "$TMP/mimedb" >/dev/null 2>&1 || bad "update-mime-database rejects ravelin.xml"
  grep -qx '50:application/x-ravelin-layout:\*\.rvl' "$TMP/mimedb/globs2" && ok "*.rvl is application/x-ravelin-layout" ||
    bad "the MIME database does not map *.rvl to application/x-ravelin-layout"
else
  echo "skip: update-mime-database is not installed (shared-mime-info)"
fi

[ $fails -eq 0 ] && echo "all install checks passed" || { echo "$fails install checks failed"; exit 1; }
