#!/usr/bin/env bash
# CPack makes the Debian package from the built tree; its control data, unpacked files and the
# unpacked program (options window up, Escape, exit code 0 on Xvfb) are what a user would get.
#   check_package.sh BUILD_DIR VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib/harness.bash"

build=$1
version=$2
work=$(mktemp -d)
export TMPDIR=$work    # the harness's own temporary files go with it
trap 'e2e_stop; rm -rf "$work"' EXIT

# Into a folder of its own, so neither the package nor CPack's staging stays in the build tree.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; e2e_fail "cpack failed"; }
deb=$work/out/tavimo_${version}_amd64.deb
[ -f "$deb" ] || e2e_fail "no $(basename "$deb"); made: $(ls "$work/out")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tavimo ] || e2e_fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || e2e_fail "version is '$(field Version)'"
[ "$(field Section)" = graphics ] || e2e_fail "section is '$(field Section)'"
# Package names only, without versions, alternatives split.
names() { field "$1" | tr ',|' '\n\n' | awk '{ sub(/:.*/, "", $1); if ($1 != "") print $1 }'; }
depends=$(names Depends)
# Linked libraries found by shlibdeps, and what is only loaded at run time. Debian 13 renamed
# libraries whose interface changed with the 64-bit time_t (libpng16-16t64).
for needed in libc6 libqt6widgets6 libjpeg62-turbo libpng16-16 libtiff6 libopenjp2-7 \
              fonts-dejavu-core qt6-wayland qt6-translations-l10n; do
  grep -qxE "$needed(t64)?" <<<"$depends" || e2e_fail "Depends lacks $needed: $(field Depends)"
done
development=$( (names Pre-Depends; names Depends; names Recommends) | grep -- '-dev$')
[ -z "$development" ] || e2e_fail "depends on development packages: $development"

contents=$(dpkg-deb --contents "$deb")
owners=$(awk '{print $2}' <<<"$contents" | sort -u)
[ "$owners" = root/root ] || e2e_fail "entries not owned by root/root: $owners"
odd_modes=$(awk '$1 !~ /^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--)$/' <<<"$contents")
[ -z "$odd_modes" ] || e2e_fail "entries with unusual modes: $odd_modes"

root=$work/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/tavimo
for file in usr/bin/tavimo usr/share/applications/tavimo.desktop usr/share/icons/hicolor/scalable/apps/tavimo.svg \
            usr/share/icons/hicolor/48x48/apps/tavimo.png usr/share/icons/hicolor/128x128/apps/tavimo.png \
            usr/share/metainfo/io.github.tavimo.Tavimo.metainfo.xml usr/share/doc/tavimo/copyright \
            usr/share/doc/tavimo/changelog.gz; do
  [ -e "$root/$file" ] || e2e_fail "missing: $file"
done
[[ "$(file -b "$root/usr/bin/tavimo")" == *", stripped"* ]] || e2e_fail "the program is not stripped"
newest=$(gzip -dc "$doc/changelog.gz" | sed -n 1p)
[[ "$newest" == "tavimo ($version) "* ]] || e2e_fail "the changelog's newest entry is '$newest', not version $version"
format=$(sed -n 1p "$doc/copyright")
[ "$format" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
  || e2e_fail "the copyright file is not in the machine-readable format: $format"
desktop-file-validate "$root/usr/share/applications/tavimo.desktop" || e2e_fail "desktop entry invalid"
# As in check_install.sh: Debian 13's AppStream warns of the missing homepage, Debian 12's knows
# no such check.
metainfo=$root/usr/share/metainfo/io.github.tavimo.Tavimo.metainfo.xml
appstreamcli validate --no-net --override=url-homepage-missing=info "$metainfo" >"$work/appstream.log" 2>&1 ||
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" \
  || { cat "$work/appstream.log" >&2; e2e_fail "AppStream data invalid"; }

# Debian's own checks: lintian has nothing to say beyond information, and nothing at all about
# hardening or manual pages; hardening-check finds Debian's hardening in the program. Control-flow
# protection is not asked for: Debian 12's C start-up files lack it, so no program built there
# can carry it.
# Debian 13's lintian no longer takes "Programm" for a misspelling, so the override Debian 12
# needs is unused there; and it finds the AppStream data wanting a homepage, which the check
# above asks AppStream about itself.
lintian -I --pedantic "$deb" >"$work/lintian.log" 2>&1
grep -E '^[EWP]: |hardening|manual-page' "$work/lintian.log" |
  grep -vE '^W: tavimo: (mismatched-override spelling-error-in-binary Programm Program |appstream-metadata-validation-failed )' >&2 &&
  e2e_fail "lintian complains (above)"
# Debian 13's hardening-check also looks for branch protection, which on amd64 is the same
# control-flow protection.
not_asked=(--nocfprotection)
[[ "$(hardening-check --help 2>&1)" == *--nobranchprotection* ]] && not_asked+=(--nobranchprotection)
hardening-check "${not_asked[@]}" "$root/usr/bin/tavimo" >"$work/hardening.log" 2>&1 \
  || { cat "$work/hardening.log" >&2; e2e_fail "the program lacks Debian's hardening"; }
for page in usr/share/man/man1/tavimo.1.gz usr/share/man/de/man1/tavimo.1.gz; do
  [ -e "$root/$page" ] || e2e_fail "missing: $page"
done

e2e_start_display 1280 800
e2e_launch "$root/usr/bin/tavimo" "$work"
dialog=$(e2e_wait_window Startauswahl 30) || e2e_fail "the unpacked program showed no options window"
sleep 0.3
e2e_focus "$dialog"
xdotool key Escape
e2e_wait_exit 20 || e2e_fail "Escape did not end the unpacked program"
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "the unpacked program ended with exit code $E2E_EXIT_CODE"
echo "package: ok"
