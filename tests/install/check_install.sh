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
# AppStream 1.0 (Debian 13) warns that Tavimo has no homepage, which it has not; AppStream 0.16
# (Debian 12) knows no such check and refuses to be told about it.
if command -v appstreamcli >/dev/null; then
  metainfo=$prefix/share/metainfo/io.github.tavimo.Tavimo.metainfo.xml
  appstreamcli validate --no-net --override=url-homepage-missing=info "$metainfo" >/dev/null 2>&1 ||
    appstreamcli validate --no-net "$metainfo" >/dev/null
fi
echo "install: ok"
