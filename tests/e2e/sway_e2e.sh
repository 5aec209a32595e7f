#!/usr/bin/env bash
# The whole program on a headless sway with two outputs, started as a desktop starts it and
# driven by keys only: the options window has the keyboard over the show, the show covers the
# chosen output at 1:1 device pixels (a one-pixel checkerboard stays one), moves to the other
# output after a monitor choice and keeps the keys, Return and Escape act as on X11, exit code 0.
#   sway_e2e.sh TAVIMO_BINARY OUTPUT_DIR LAYOUT
# LAYOUT: unscaled          1920 × 1080 and 800 × 600 beside it, both at scale 1
#         scaled-primary    1920 × 1080 at scale 2 (960 × 540 in the layout), 800 × 600 beside it
#         scaled-second     1920 × 1080, and 1600 × 1200 at scale 2 beside it
#         xwayland          as unscaled, the program through XWayland; sway keeps X11 windows on
#                           the output that has the focus, so no monitor choice there
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/sway.bash"

tavimo=$1
out=$2
layout=$3
mkdir -p "$out"
trap 'sway_stop' EXIT

case "$layout" in
  unscaled | xwayland) outputs=("HEADLESS-1 1920x1080 0 0 1" "HEADLESS-2 800x600 1920 0 1") ;;
  scaled-primary) outputs=("HEADLESS-1 1920x1080 0 0 2" "HEADLESS-2 800x600 960 0 1") ;;
  scaled-second) outputs=("HEADLESS-1 1920x1080 0 0 1" "HEADLESS-2 1600x1200 1920 0 2") ;;
  *) sway_fail "unknown layout $layout" ;;
esac
device_size() {  # device_size OUTPUT: "W H" of its mode
  local setting
  for setting in "${outputs[@]}"; do
    read -r name mode _ <<<"$setting"
    [ "$name" = "$1" ] && echo "${mode/x/ }"
  done
}

sway_prepare
cp "$tavimo" "$SWAY_DIR/tavimo"
# One-pixel checkerboards of 400 × 300, told apart by their first colour, which lies at the
# picture's top-left corner and at every pixel whose coordinates add up to an even number.
pictures="$SWAY_DIR/Bilder"
mkdir -p "$pictures"
declare -A partner=([FF0000]=FFFFFF [0000FF]=FFFF00 [00FF00]=FF00FF)
for first in "${!partner[@]}"; do
  convert -size 2x2 "xc:#${partner[$first]}" -fill "#$first" -draw 'point 0,0' -draw 'point 1,1' \
    -write mpr:tile +delete -size 400x300 tile:mpr:tile "PNG24:$pictures/$first.png"
done
sway_share

if [ "$layout" = xwayland ]; then sway_start xwayland; else sway_start; fi
sway_outputs "${outputs[@]}"
sway_keep_keyboard
if [ "$layout" = xwayland ]; then
  sway_launch "$SWAY_DIR/tavimo" "$SWAY_DIR" x11
else
  sway_launch "$SWAY_DIR/tavimo" "$SWAY_DIR" wayland
fi

# slide_on OUTPUT: the first colour of the picture that lies 1:1 in the middle of the output, or
# what is wrong with it.
slide_on() {
  local shot="$SWAY_DIR/shot.ppm" w h x y first box pattern differing
  read -r w h <<<"$(device_size "$1")"
  x=$(((w - 400) / 2))
  y=$(((h - 300) / 2))
  sway_shot "$1" "$shot" || { echo "no screenshot"; return 1; }
  first=$(convert "$shot" -format "%[hex:p{$x,$y}]" info: | cut -c1-6)
  [ -n "${partner[$first]:-}" ] || { echo "no picture at $x,$y (colour $first)"; return 1; }
  box=$(convert "$shot" -fill black +opaque "#$first" -format '%@' info: 2>/dev/null)
  [ "$box" = "400x300+$x+$y" ] || { echo "picture $first covers $box, not 400x300+$x+$y"; return 1; }
  pattern="$SWAY_DIR/pattern.ppm"
  convert -size 2x2 "xc:#${partner[$first]}" -fill "#$first" -draw 'point 0,0' -draw 'point 1,1' \
    -write mpr:tile +delete -size 16x16 tile:mpr:tile "$pattern"
  differing=$(convert "$shot" -crop "16x16+$x+$y" +repage "$pattern" -metric AE -compare -format '%[distortion]' info: 2>&1)
  [ "$differing" = 0 ] || { echo "picture $first is not one-pixel there ($differing pixels differ)"; return 1; }
  echo "$first"
}

# wait_slide OUTPUT [NOT_COLOUR] [SECONDS]: polls until a picture (other than NOT_COLOUR) lies
# 1:1 on the output; prints its colour, or the last fault seen.
wait_slide() {
  local deadline=$((SECONDS + ${3:-20})) seen
  while [ $SECONDS -lt $deadline ]; do
    if seen=$(slide_on "$1") && [ "$seen" != "${2:-}" ]; then echo "$seen"; return 0; fi
    sleep 0.2
  done
  echo "$seen"
  return 1
}

# wait_show_on OUTPUT: the show window is full screen on that output and has the keyboard.
wait_show_on() {
  local deadline=$((SECONDS + 20)) node=""
  while [ $SECONDS -lt $deadline ]; do
    node=$(sway_window_json Tavimo)
    if [ "$(sway_output_of Tavimo)" = "$1" ] && [ "$(jq -r .fullscreen_mode <<<"$node")" = 1 ] \
      && [ "$(jq -r .focused <<<"$node")" = true ]; then
      return 0
    fi
    sleep 0.1
  done
  echo "show window: output $(sway_output_of Tavimo), $node" >&2
  return 1
}

sway_wait_window Startauswahl 30 >/dev/null || sway_fail "the options window did not appear"
sway_wait_focused Startauswahl 20 || sway_fail "the options window did not get the keyboard"

# Return with no pictures: the „Fehler“ box has the keyboard, and its Return closes it.
sway_key Return
sway_wait_window Fehler 20 >/dev/null || sway_fail "Return without pictures gave no message"
sway_wait_focused Fehler 20 || sway_fail "the message box did not get the keyboard"
sway_key Return
sway_wait_gone Fehler 20 || sway_fail "Return did not close the message box"
sway_wait_focused Startauswahl 20 || sway_fail "the options window did not get the keyboard back from the message box"

# Choose the folder: the first button has the focus; Space presses it.
sway_key space
sway_wait_window Bilderverzeichnis 20 >/dev/null || sway_fail "Space in the options window did not open the chooser"
sway_wait_focused Bilderverzeichnis 20 || sway_fail "the folder chooser did not get the keyboard"
sway_type "$pictures/"
sway_key Return
sway_wait_gone Bilderverzeichnis 20 || sway_fail "the folder chooser did not close"
sway_wait_focused Startauswahl 20 || sway_fail "the options window did not get the keyboard back"

sway_key Return
sway_wait_gone Startauswahl 20 || sway_fail "Return did not start the show"
wait_show_on HEADLESS-1 || sway_fail "the show is not full screen on HEADLESS-1 with the keyboard"
first=$(wait_slide HEADLESS-1) || sway_fail "HEADLESS-1: $first"
cp "$SWAY_DIR/shot.ppm" "$out/sway-$layout-first.ppm"

sway_key Right
second=$(wait_slide HEADLESS-1 "$first" 10) || sway_fail "Right did not step: $second"
sway_key Left
back=$(wait_slide HEADLESS-1 "$second" 10) || sway_fail "Left did not step: $back"
[ "$back" = "$first" ] || sway_fail "Left went to $back, not back to $first"

sway_key Return
sway_wait_window Startauswahl 20 >/dev/null || sway_fail "Return did not reopen the options"
sway_wait_focused Startauswahl 20 || sway_fail "the reopened options window did not get the keyboard"
if [ "$layout" = xwayland ]; then
  sway_key Return
  target=HEADLESS-1
else
  sway_key Tab Tab Down Return
  target=HEADLESS-2
fi
sway_wait_gone Startauswahl 20 || sway_fail "Return did not restart the show"
wait_show_on "$target" || sway_fail "the show is not full screen on $target with the keyboard"
moved=$(wait_slide "$target") || sway_fail "$target: $moved"
cp "$SWAY_DIR/shot.ppm" "$out/sway-$layout-chosen.ppm"
if [ "$target" = HEADLESS-2 ]; then
  left_behind=$(slide_on HEADLESS-1) && sway_fail "HEADLESS-1 still shows picture $left_behind"
fi

sway_key Down
stepped=$(wait_slide "$target" "$moved" 10) || sway_fail "Down did not step on $target: $stepped"

sway_key Escape
sway_wait_exit 20 || sway_fail "Escape did not end the program"
[ "$SWAY_EXIT_CODE" = 0 ] || sway_fail "exit code $SWAY_EXIT_CODE"
echo "sway $layout: passed"
