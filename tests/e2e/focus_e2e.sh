#!/usr/bin/env bash
# After a message box or a chooser closes, the options window has the keyboard again, with
# and without a window manager: its keys work without a click. The pointer rests on the show
# window, where keys would go if nothing had the focus.
#   focus_e2e.sh TAVIMO_BINARY OUTPUT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/harness.bash"

tavimo=$1
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT
mkdir -p "$work/Bilder"
convert -size 320x200 xc:'#E02020' "$work/Bilder/rot.png"
printf '%s\n' "$work/Bilder/rot.png" > "$work/liste.txt"

dialog=""
# options_have_keyboard WHAT: waits until the options window has the keyboard focus.
options_have_keyboard() {
  local deadline=$((SECONDS + 20)) focus
  while [ $SECONDS -lt $deadline ]; do
    focus=$(xdotool getwindowfocus 2>/dev/null)
    [ "$focus" = "$dialog" ] && return 0
    sleep 0.1
  done
  e2e_fail "after $1 the keyboard is at window $focus, not at the options window $dialog"
}

# dismiss_message: the box titled "Fehler" appears and is closed with Return.
dismiss_message() {
  local box
  box=$(e2e_wait_window Fehler 20) || e2e_fail "no message box"
  e2e_activate "$box"
  xdotool key Return
  e2e_wait_gone Fehler 20 || e2e_fail "the message box did not close"
}

scenario() {
  e2e_launch "$tavimo" "$work"
  dialog=$(e2e_wait_window Startauswahl 30) || e2e_fail "the options window did not appear"
  e2e_activate "$dialog"
  xdotool mousemove 10 10

  xdotool key Return  # no pictures yet: "none chosen"
  dismiss_message
  options_have_keyboard "the message that no pictures were chosen"
  xdotool key space   # the first button still has the focus
  e2e_answer_chooser Bilderverzeichnis "$work/Bilder/" || e2e_fail "the folder chooser did not work"
  options_have_keyboard "the folder chooser"

  xdotool key space
  e2e_wait_window Bilderverzeichnis 20 >/dev/null || e2e_fail "Space did not open the folder chooser again"
  xdotool key Escape  # cancelled: "no pictures found"
  e2e_wait_gone Bilderverzeichnis 20 || e2e_fail "Escape did not cancel the folder chooser"
  dismiss_message
  options_have_keyboard "the message that the folder held no pictures"

  xdotool key Tab space
  e2e_answer_chooser Bildreihenfolge "$work/liste.txt" || e2e_fail "the file chooser did not work"
  options_have_keyboard "the file chooser"
  xdotool key Escape
  e2e_wait_exit 20 || e2e_fail "Escape in the options window did not end the program"
  [ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
}

e2e_in_both_desktops scenario 1280 800
echo "focus: passed"
