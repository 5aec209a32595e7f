#!/usr/bin/env bash
# The whole program on Xvfb with two monitors, driven with xdotool as a user would.
#   show_e2e.sh TAVIMO_BINARY OUTPUT_DIR   (screenshots land in OUTPUT_DIR)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/harness.bash"

tavimo=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT

pictures="$work/Bilder mit Leerzeichen"
mkdir -p "$pictures/unter"
convert -size 1920x1080 xc:'#E02020' "$pictures/rot.png"
convert -size 1920x1080 xc:'#20C040' "$pictures/unter/grün.png"
convert -size 1920x1080 xc:'#2040E0' "$pictures/blau.jpg.png"
echo "kein Bild" > "$pictures/notiz.txt"

e2e_start_display 2720 1080
two_monitors=yes
e2e_split_monitors || two_monitors=no

e2e_launch "$tavimo" "$work"
dialog=$(e2e_wait_window Startauswahl 30) || e2e_fail "the options window did not appear"
sleep 0.5
e2e_shot "$out/e2e-options.png"

# Choose the folder: the first button has the focus; Space presses it.
e2e_focus "$dialog"
xdotool key space
chooser=$(e2e_wait_window Bilderverzeichnis 20) || e2e_fail "the folder chooser did not appear"
e2e_focus "$chooser"
sleep 0.3
xdotool type --delay 20 "$pictures/"
xdotool key Return
e2e_wait_gone Bilderverzeichnis 20 || { xdotool key Return; e2e_wait_gone Bilderverzeichnis 10; } \
  || e2e_fail "the folder chooser did not close"

# Start: Return in the options window.
e2e_focus "$dialog"
xdotool key Return
e2e_wait_gone Startauswahl 20 || e2e_fail "Return did not start the show"

is_picture() { case "$1" in E02020|20C040|2040E0) return 0 ;; esac; return 1; }
# wait_picture X Y: until the pixel shows one of the pictures. Where the options window was, the
# screen keeps its pixels until the show has repainted there.
wait_picture() {
  local deadline=$((SECONDS + 20)) colour=""
  while [ $SECONDS -lt $deadline ]; do
    colour=$(e2e_wait_pixel "$1" "$2" 000000 5 not) && is_picture "$colour" && { echo "$colour"; return 0; }
    sleep 0.2
  done
  echo "$colour"
  return 1
}
first=$(wait_picture 960 540) || e2e_fail "the slide's centre is ${first:-black}, not one of the pictures"
e2e_shot "$out/e2e-slide.png"
# Overlays: the path's box at the top left and the position's at the bottom left are black.
[ "$(e2e_pixel "$out/e2e-slide.png" 2 2)" = "$first" ] || e2e_fail "the picture does not fill the monitor"
[ "$(e2e_pixel "$out/e2e-slide.png" 5 5)" = 000000 ] || e2e_fail "no path overlay at 5,5"
# The second monitor stays empty.
[ "$(e2e_pixel "$out/e2e-slide.png" 2320 300)" = 000000 ] || e2e_fail "the show spilled onto the second monitor"

show=$(e2e_wait_window Tavimo 10) || e2e_fail "no show window"
e2e_focus "$show"

step() {  # step KEY-OR-CLICK EXPECT(same|other) REFERENCE
  if [ "$1" = click ]; then xdotool mousemove 960 540 click 1; else xdotool key "$1"; fi
  local colour
  if [ "$2" = other ]; then
    colour=$(e2e_wait_pixel 960 540 "$3" 10 not) || e2e_fail "$1 did not change the slide"
  else
    colour=$(e2e_wait_pixel 960 540 "$3" 10) || e2e_fail "$1 did not come back to $3"
  fi
  is_picture "$colour" || e2e_fail "after $1 the centre is $colour"
  echo "$colour"
}
second=$(step Right other "$first")
back=$(step Left same "$first")
third=$(step Next other "$back")
fourth=$(step click other "$third")
echo "slides: $first $second $back $third $fourth"

# Return brings the options back; choose the second monitor and start there.
xdotool key Return
dialog=$(e2e_wait_window Startauswahl 20) || e2e_fail "Return did not reopen the options"
sleep 0.3
if [ "$two_monitors" = yes ]; then
  e2e_focus "$dialog"
  xdotool key Tab Tab Down
  sleep 0.3
  e2e_shot "$out/e2e-options-two-monitors.png"
  xdotool key Return
  e2e_wait_gone Startauswahl 20 || e2e_fail "Return did not restart the show"
  moved=$(wait_picture 2320 300) || e2e_fail "the show did not move to the second monitor: it shows ${moved:-black}"
  e2e_shot "$out/e2e-second-monitor.png"
else
  echo "note: Xvfb offered no second monitor; the monitor switch was not exercised"
  e2e_focus "$dialog"
  xdotool key Return
  e2e_wait_gone Startauswahl 20 || e2e_fail "Return did not restart the show"
fi

# Escape ends the program with exit code 0.
show=$(e2e_wait_window Tavimo 10) || e2e_fail "no show window after restarting"
e2e_focus "$show"
xdotool key Escape
e2e_wait_exit 20 || e2e_fail "Escape did not end the program"
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
echo "end-to-end: passed"
