#!/usr/bin/env bash
# cmake --install puts the program, its menu entry, icons and AppStream data in place, and the
# desktop's validators accept them.   check_install.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
for file in bin/tavimo share/applications/tavimo.desktop share/icons/hicolor/scalable/apps/tavimo.svg \
            share/icons/hicolor/48x48/apps/tavimo.png share/icons/hicolor/128x128/apps/tavimo.png \
            share/metainfo/io.github.tavimo.Tavimo.metainfo.xml; do
  [ -e "$prefix/$file" ] || { echo "missing: $file" >&2; exit 1; }
done
desktop-file-validate "$prefix/share/applications/tavimo.desktop"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/io.github.tavimo.Tavimo.metainfo.xml" >/dev/null
fi
echo "install: ok"
