#!/usr/bin/env bash
# When the connection to the display breaks, the program ends with exit code 0 and leaves
# nothing behind (its home and working folder as they were, no core file): the X server dies
# under the options window and under the show; the server drops the program's connection
# (xkill) while a chooser is open. With and without a window manager.
#   display_lost_e2e.sh TAVIMO_BINARY OUTPUT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/harness.bash"

tavimo=$1
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT
mkdir -p "$work/run/Bilder" "$work/home"
convert -size 320x200 xc:'#E02020' "$work/run/Bilder/rot.png"

snapshot() { e2e_tree_state "$work/home"; e2e_tree_state "$work/run"; }

start_program() {
  snapshot > "$work/before.txt"
  e2e_launch_with "$tavimo" "$work/run" HOME="$work/home"
  dialog=$(e2e_wait_window Startauswahl 30) || e2e_fail "the options window did not appear"
  e2e_activate "$dialog"
}

# expect_clean_end WHAT: the program ends by itself with 0 and left nothing behind.
expect_clean_end() {
  e2e_wait_exit 30 || e2e_fail "$1: the program did not end"
  [ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "$1: exit code $E2E_EXIT_CODE"
  snapshot > "$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" >&2 || e2e_fail "$1: the program left files behind (above)"
}

server_dies() {
  kill "$E2E_XVFB_PID"
  wait "$E2E_XVFB_PID" 2>/dev/null
  E2E_XVFB_PID=""
}

server_dies_under_the_options() {
  start_program
  server_dies
  expect_clean_end "server gone under the options"
}

server_dies_under_the_show() {
  start_program
  xdotool key space
  e2e_answer_chooser Bilderverzeichnis "$work/run/Bilder/" || e2e_fail "the folder chooser did not work"
  e2e_activate "$dialog"
  xdotool key Return
  e2e_wait_gone Startauswahl 20 || e2e_fail "Return did not start the show"
  e2e_wait_pixel 640 400 E02020 30 >/dev/null || e2e_fail "the slide did not appear"
  server_dies
  expect_clean_end "server gone under the show"
}

connection_dropped_under_a_chooser() {
  start_program
  xdotool key space
  e2e_wait_window Bilderverzeichnis 20 >/dev/null || e2e_fail "the folder chooser did not appear"
  xkill -id "$dialog" >/dev/null 2>&1 || e2e_fail "xkill failed"
  expect_clean_end "connection dropped under the chooser"
}

for lost in server_dies_under_the_options server_dies_under_the_show connection_dropped_under_a_chooser; do
  e2e_in_both_desktops "$lost" 1280 800
done
echo "display lost: passed"
