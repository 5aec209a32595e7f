#!/usr/bin/env bash
# The program writes no file and keeps nothing between runs: a whole run with both choosers,
# a cancelled one, the show and the options again leaves a fresh home and its XDG folders
# byte for byte as they were; and what Qt's dialogs kept there for another program is neither
# used (the chooser's view, read over AT-SPI) nor touched. With and without a window manager.
#   nothing_written_e2e.sh TAVIMO_BINARY OUTPUT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/harness.bash"

tavimo=$1
work=$(mktemp -d)
trap 'e2e_stop_atspi; e2e_stop; rm -rf "$work"' EXIT
mkdir -p "$work/Bilder" "$work/anderswo/Gemerkt"
convert -size 320x200 xc:'#E02020' "$work/Bilder/rot.png"
convert -size 320x200 xc:'#2040E0' "$work/Bilder/blau.png"
printf '%s\n' "$work/Bilder/rot.png" > "$work/liste.txt"

# fresh_home DIR: an empty home with its three XDG folders, in places of their own.
fresh_home() {
  rm -rf "$1"
  mkdir -p "$1/config" "$1/cache" "$1/data"
}

# launch_in HOME [VAR=VALUE...]
launch_in() {
  local home=$1
  shift
  e2e_launch_with "$tavimo" "$work" HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" "$@"
}

dismiss_message() {
  local box
  box=$(e2e_wait_window Fehler 20) || e2e_fail "no message box"
  e2e_activate "$box"
  xdotool key Return
  e2e_wait_gone Fehler 20 || e2e_fail "the message box did not close"
}

whole_run() {
  local home="$work/home" dialog show
  fresh_home "$home"
  e2e_tree_state "$home" > "$work/before.txt"
  launch_in "$home"
  dialog=$(e2e_wait_window Startauswahl 30) || e2e_fail "the options window did not appear"
  e2e_activate "$dialog"
  xdotool key space
  e2e_answer_chooser Bilderverzeichnis "$work/Bilder/" || e2e_fail "the folder chooser did not work"
  e2e_activate "$dialog"
  xdotool key space
  e2e_wait_window Bilderverzeichnis 20 >/dev/null || e2e_fail "the folder chooser did not open again"
  xdotool key Escape
  dismiss_message
  e2e_activate "$dialog"
  xdotool key Tab space
  e2e_answer_chooser Bildreihenfolge "$work/liste.txt" || e2e_fail "the file chooser did not work"
  e2e_activate "$dialog"
  xdotool key Return
  e2e_wait_gone Startauswahl 20 || e2e_fail "Return did not start the show"
  show=$(e2e_wait_window Tavimo 10) || e2e_fail "no show window"
  e2e_activate "$show"
  xdotool key Right Return
  dialog=$(e2e_wait_window Startauswahl 20) || e2e_fail "Return did not bring the options back"
  e2e_activate "$dialog"
  xdotool key Escape
  e2e_wait_exit 20 || e2e_fail "Escape did not end the program"
  [ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
  e2e_tree_state "$home" > "$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" >&2 || e2e_fail "the run changed its home (above)"
}

# Qt's file-dialog state as another Qt program left it: its places and its list view.
plant_qt_dialog_state() {
  cat > "$1/config/QtProject.conf" <<CONF
[FileDialog]
history=file://$work/anderswo/Gemerkt
lastVisited=file://$work/anderswo/Gemerkt
shortcuts=file:, file://$work/anderswo/Gemerkt
viewMode=List
CONF
}

state_of_others_is_neither_offered_nor_touched() {
  local home="$work/home" dialog deadline
  fresh_home "$home"
  plant_qt_dialog_state "$home"
  e2e_tree_state "$home" > "$work/before.txt"
  e2e_start_atspi || e2e_fail "no accessibility bus"
  launch_in "$home" DBUS_SESSION_BUS_ADDRESS="$E2E_SESSION_BUS" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  dialog=$(e2e_wait_window Startauswahl 30) || e2e_fail "the options window did not appear"
  e2e_activate "$dialog"
  xdotool key space
  e2e_wait_window Bilderverzeichnis 20 >/dev/null || e2e_fail "the folder chooser did not appear"
  # The chooser lists the start folder in its own detail view, with the sizes' column.
  deadline=$((SECONDS + 30))
  until e2e_accessibles > "$work/seen.txt" && grep -q $'^table column header\tGröße' "$work/seen.txt" \
        && grep -q $'\tBilder\t' "$work/seen.txt"; do
    [ $SECONDS -lt $deadline ] || { cat "$work/seen.txt" >&2; e2e_fail "the chooser shows another program's view"; }
    sleep 0.3
  done
  if grep Gemerkt "$work/seen.txt" >&2; then e2e_fail "the chooser offers another program's place"; fi
  xdotool key Escape
  dismiss_message
  e2e_activate "$dialog"
  xdotool key Escape
  e2e_wait_exit 20 || e2e_fail "Escape did not end the program"
  e2e_stop_atspi
  e2e_tree_state "$home" > "$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" >&2 || e2e_fail "the run changed its home (above)"
}

scenario() {
  whole_run
  state_of_others_is_neither_offered_nor_touched
}

e2e_in_both_desktops scenario 1280 800
echo "nothing written: passed"
