#!/usr/bin/env bash
# Everything the choosers show is German, Qt's own texts included, whatever the user's locale
# (here C.UTF-8): read over AT-SPI as a screen reader sees them, with and without a window
# manager. The monitor options are radio buttons there too.
#   german_texts_e2e.sh TAVIMO_BINARY OUTPUT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/harness.bash"

tavimo=$1
work=$(mktemp -d)
trap 'e2e_stop_atspi; e2e_stop; rm -rf "$work"' EXIT
mkdir -p "$work/Bilder"
convert -size 320x200 xc:'#E02020' "$work/Bilder/rot.png"
printf 'Bilder/rot.png\n' > "$work/liste.txt"

# Qt's English texts that the choosers and their messages would show untranslated.
english='Look in|File name|Files of type|Directory:|Directories|Choose|Open|Cancel|Back|Forward'
english+='|Parent Directory|Create New Folder|List View|Detail View|Size|Type|Date Modified|Folder'
english+='|Sidebar|bytes|Directory not found|Please verify'

seen="$work/seen.txt"
# expect_screen WHAT LINE...: the accessibles on screen hold every LINE (role<TAB>name, at the
# start of a line) and no English text.
expect_screen() {
  local what=$1 line deadline=$((SECONDS + 30))
  shift
  while :; do
    e2e_accessibles > "$seen"
    local missing=""
    for line in "$@"; do
      grep -qF -- "$(printf '%b' "$line")" "$seen" || missing=$line
    done
    [ -z "$missing" ] && break
    [ $SECONDS -lt $deadline ] || { cat "$seen" >&2; e2e_fail "$what: no '$missing' on screen"; }
    sleep 0.3
  done
  if grep -E "(^|[^[:alpha:]])($english)([^[:alpha:]]|\$)" "$seen" >&2; then
    e2e_fail "$what: English on screen (above)"
  fi
}

scenario() {
  e2e_start_atspi || e2e_fail "no accessibility bus"
  e2e_launch_with "$tavimo" "$work" DBUS_SESSION_BUS_ADDRESS="$E2E_SESSION_BUS" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  local dialog
  dialog=$(e2e_wait_window Startauswahl 30) || e2e_fail "the options window did not appear"

  e2e_activate "$dialog"
  xdotool key space
  e2e_wait_window Bilderverzeichnis 20 >/dev/null || e2e_fail "the folder chooser did not appear"
  expect_screen "folder chooser" 'label\tSuchen in:' 'push button\tAuswählen' 'push button\tAbbrechen' \
    'label\tDateien des Typs:' 'table column header\tÄnderungsdatum' 'table cell\tVerzeichnis'
  # Dates in the German short form.
  grep -qE $'^table cell\t[0-9]{2}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}\t' "$seen" \
    || { cat "$seen" >&2; e2e_fail "no German date in the folder chooser"; }

  # A folder that does not exist: Qt's own message.
  xdotool type --delay 20 "$work/fehlt"
  xdotool key Return
  expect_screen "missing folder" 'Das Verzeichnis konnte nicht gefunden werden.'
  xdotool key Return
  sleep 0.5
  xdotool key Escape
  e2e_wait_gone Bilderverzeichnis 20 || e2e_fail "the folder chooser did not close"
  e2e_wait_window Fehler 20 >/dev/null || e2e_fail "no message after cancelling the folder chooser"
  xdotool key Return
  e2e_wait_gone Fehler 20 || e2e_fail "the message did not close"

  e2e_activate "$dialog"
  xdotool key Tab space
  e2e_wait_window Bildreihenfolge 20 >/dev/null || e2e_fail "the file chooser did not appear"
  expect_screen "file chooser" 'label\tDateiname:' 'push button\tÖffnen' 'push button\tAbbrechen' \
    'table cell\tliste.txt' 'table cell\t15 Bytes'
  xdotool key Escape
  e2e_wait_gone Bildreihenfolge 20 || e2e_fail "the file chooser did not close"
  e2e_wait_window Fehler 20 >/dev/null || e2e_fail "no message after cancelling the file chooser"
  xdotool key Return
  e2e_wait_gone Fehler 20 || e2e_fail "the message did not close"
  expect_screen "options" 'radio button\tBildschirm 1 (1280*800)' 'check box\t Zufällige Reihenfolge'
  e2e_activate "$dialog"
  xdotool key Escape
  e2e_wait_exit 20 || e2e_fail "Escape did not end the program"
  e2e_stop_atspi
}

e2e_in_both_desktops scenario 1280 800
echo "German texts: passed"
