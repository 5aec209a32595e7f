#!/usr/bin/env bash
# The whole program on one desktop with two monitors, started as the desktop starts it and driven
# by keys only, as a user sees it:
#  - while „Startauswahl“, the „Fehler“ box or the folder chooser is open, the show stays full
#    screen and black on its monitor behind it, and the open window has the keyboard; after each
#    box and chooser „Startauswahl“ has it again;
#  - the show covers the chosen monitor with the picture 1:1 in its middle, has the keyboard and
#    steps with Right and Left;
#  - Return brings the options back over the show; choosing monitor 2 by keys typed as soon as
#    they appear moves the show there with its keys, and the options then open over it there;
#  - where the desktop can unplug monitor 2, the show moves to monitor 1 at once, with the
#    picture fitted there and its keys; the options then open on monitor 1;
#  - where the desktop can plug a monitor in (monitor 2 again, or a third), the show stays where
#    it is with its keys, and the options then offer that monitor: choosing it moves the show;
#  - Escape ends the program with exit code 0.
#   desktop_e2e.sh TAVIMO_BINARY OUTPUT_DIR DESKTOP
# DESKTOP is DRIVER-VARIANT: the driver lib/desktop_DRIVER.bash, given DESK_VARIANT=VARIANT.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/desktop.bash"

tavimo=$1
out=$2
desktop=$3
DESK_VARIANT=${desktop#*-}
driver="$here/lib/desktop_${desktop%%-*}.bash"
[ -f "$driver" ] || desk_fail "no driver for $desktop"
. "$driver"
mkdir -p "$out"
trap 'desk_stop_all' EXIT
# A timeout's TERM ends the test through the EXIT trap too, so that no desktop is left behind.
trap 'exit 1' TERM INT HUP

desk_prepare
cp "$tavimo" "$DESK_DIR/tavimo"
# One-pixel checkerboards of 400 × 300, told apart by their first colour, which lies at the
# picture's top-left corner and at every pixel whose coordinates add up to an even number.
pictures="$DESK_DIR/Bilder"
mkdir -p "$pictures"
declare -A partner=([FF0000]=FFFFFF [0000FF]=FFFF00 [00FF00]=FF00FF)
for first in "${!partner[@]}"; do
  convert -size 2x2 "xc:#${partner[$first]}" -fill "#$first" -draw 'point 0,0' -draw 'point 1,1' \
    -write mpr:tile +delete -size 400x300 tile:mpr:tile "PNG24:$pictures/$first.png"
done
desk_share

desk_start
# What Tavimo learns about the desktop, shown at the end.
DESK_APP_ENV+=("QT_LOGGING_RULES=tavimo.windowsystem.info=true" QT_FORCE_STDERR_LOGGING=1)
desk_launch "$DESK_DIR/tavimo" "$DESK_DIR"

pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }

monitor_size() {  # monitor_size MONITOR: "W H"
  local area="DESK_MONITOR_$1" x y w h
  read -r x y w h <<<"${!area}"
  echo "$w $h"
}

# slide_on MONITOR: the first colour of the picture that lies 1:1 in the middle of the monitor,
# or what is wrong with it.
slide_on() {
  local shot="$DESK_DIR/shot.png" w h x y first box pattern differing
  read -r w h <<<"$(monitor_size "$1")"
  x=$(((w - 400) / 2))
  y=$(((h - 300) / 2))
  desk_shot "$1" "$shot" || { echo "no screenshot"; return 1; }
  first=$(pixel "$shot" "$x" "$y")
  [ -n "${partner[$first]:-}" ] || { echo "no picture at $x,$y (colour $first)"; return 1; }
  box=$(convert "$shot" -fill black +opaque "#$first" -format '%@' info: 2>/dev/null)
  [ "$box" = "400x300+$x+$y" ] || { echo "picture $first covers $box, not 400x300+$x+$y"; return 1; }
  pattern="$DESK_DIR/pattern.png"
  convert -size 2x2 "xc:#${partner[$first]}" -fill "#$first" -draw 'point 0,0' -draw 'point 1,1' \
    -write mpr:tile +delete -size 16x16 tile:mpr:tile "$pattern"
  differing=$(convert "$shot" -crop "16x16+$x+$y" +repage "$pattern" -metric AE -compare -format '%[distortion]' info: 2>&1)
  [ "$differing" = 0 ] || { echo "picture $first is not one-pixel there ($differing pixels differ)"; return 1; }
  echo "$first"
}

# wait_slide MONITOR [NOT_COLOUR] [SECONDS]: polls until a picture (other than NOT_COLOUR) lies
# 1:1 on the monitor; prints its colour, or the last fault seen.
wait_slide() {
  local deadline=$((SECONDS + ${3:-20})) seen=""
  while [ $SECONDS -lt $deadline ]; do
    if seen=$(slide_on "$1") && [ "$seen" != "${2:-}" ]; then echo "$seen"; return 0; fi
    sleep 0.2
  done
  echo "$seen"
  return 1
}

# black_corners MONITOR: the four corners of the monitor are black, as the show is there; a
# desktop's wallpaper or panel would show at one of them.
black_corners() {
  local shot="$DESK_DIR/corners.png" w h corner colour
  read -r w h <<<"$(monitor_size "$1")"
  desk_shot "$1" "$shot" || { echo "no screenshot"; return 1; }
  for corner in "3 3" "$((w - 4)) 3" "3 $((h - 4))" "$((w - 4)) $((h - 4))"; do
    # shellcheck disable=SC2086
    colour=$(pixel "$shot" $corner)
    [ "$colour" = 000000 ] || { echo "colour $colour at $corner"; return 1; }
  done
}

wait_black_corners() {
  local deadline=$((SECONDS + 10)) seen=""
  while [ $SECONDS -lt $deadline ]; do
    seen=$(black_corners "$1") && return 0
    sleep 0.2
  done
  echo "$seen"
  return 1
}

# behind WHAT MONITOR: while WHAT is open, the show is full screen and black around it. Where the
# driver names a limit of its desktop in DESK_FULL_SCREEN_LIMIT (a window that opens over a full-
# screen one never gets the keyboard there), the show is an ordinary window on that monitor
# meanwhile instead.
behind() {
  if [ -n "${DESK_FULL_SCREEN_LIMIT:-}" ]; then
    local line
    line=$(desk_window Tavimo) || desk_fail "$1: no show window"
    [ "${line%% *}" = "$2" ] || desk_fail "$1: the show is on monitor ${line%% *}, not on $2 ($line)"
    desk_note "$1: the show is not full screen meanwhile: $DESK_FULL_SCREEN_LIMIT"
    return 0
  fi
  desk_wait_covering "$2" || desk_fail "$1: the show does not stay full screen on monitor $2"
  local corners
  corners=$(wait_black_corners "$2") || desk_fail "$1: monitor $2 is not black around it ($corners)"
}

# open_with_keyboard TITLE WHAT: the window is there and has the keyboard. Notes how long after
# the window was first seen the keyboard reached it (to within the polling of a tenth of a second).
open_with_keyboard() {
  desk_wait_window "$1" 30 >/dev/null || desk_fail "$2: no window „$1“"
  local seen
  seen=$(date +%s%N)
  desk_wait_focused "$1" 20 || desk_fail "$2: „$1“ does not have the keyboard"
  desk_note "keyboard time: $2: „$1“ has the keyboard $((($(date +%s%N) - seen) / 1000000)) ms after it was seen"
}

on_monitor() {  # on_monitor TITLE MONITOR WHAT
  local line
  line=$(desk_window "$1") || desk_fail "$3: no window „$1“"
  [ "${line%% *}" = "$2" ] || desk_fail "$3: „$1“ is on monitor ${line%% *}, not on $2 ($line)"
}

desk_note "$desktop: the options at start"
open_with_keyboard Startauswahl "at start"
behind "the options at start" 1
on_monitor Startauswahl 1 "at start"
desk_shot 1 "$out/desktop-$desktop-start.png"

desk_note "$desktop: the message box"
desk_key Return
open_with_keyboard Fehler "Return without pictures"
behind "the message box" 1
desk_key Return
desk_wait_gone Fehler 20 || desk_fail "Return did not close the message box"
open_with_keyboard Startauswahl "after the message box"
behind "the options after the message box" 1

desk_note "$desktop: the folder chooser"
desk_key space
open_with_keyboard Bilderverzeichnis "Space on the first button"
behind "the folder chooser" 1
desk_type "$pictures/"
desk_key Return
desk_wait_gone Bilderverzeichnis 20 || desk_fail "the folder chooser did not close"
open_with_keyboard Startauswahl "after the folder chooser"

desk_note "$desktop: the show on monitor 1"
desk_key Return
desk_wait_gone Startauswahl 20 || desk_fail "Return did not start the show"
desk_wait_covering 1 || desk_fail "the show is not full screen on monitor 1"
desk_wait_focused Tavimo 20 || desk_fail "the show does not have the keyboard"
first=$(wait_slide 1) || desk_fail "monitor 1: $first"
desk_key Right
second=$(wait_slide 1 "$first" 10) || desk_fail "Right did not step: $second"
desk_key Left
back=$(wait_slide 1 "$second" 10) || desk_fail "Left did not step: $back"
[ "$back" = "$first" ] || desk_fail "Left went to $back, not back to $first"

desk_note "$desktop: the options over the show, monitor 2 chosen by keys typed at once"
desk_key Return
desk_wait_window Startauswahl 30 >/dev/null || desk_fail "Return in the show: no window „Startauswahl“"
# Typed as soon as the window is there, whether it has the keyboard yet or not: the keys that
# reach the show meanwhile are handed on, none is lost.
desk_key Tab Tab Down Return
desk_wait_gone Startauswahl 20 || desk_fail "Return did not restart the show"
desk_wait_covering 2 || desk_fail "the show is not full screen on monitor 2"
desk_wait_focused Tavimo 20 || desk_fail "the show on monitor 2 does not have the keyboard"
moved=$(wait_slide 2) || desk_fail "monitor 2: $moved"
left_behind=$(slide_on 1) && desk_fail "monitor 1 still shows picture $left_behind"
desk_key Down
stepped=$(wait_slide 2 "$moved" 10) || desk_fail "Down did not step on monitor 2: $stepped"

desk_key Return
open_with_keyboard Startauswahl "Return in the show on monitor 2"
# Most desktops put a program's dialog over the window it belongs to. GNOME 43 on Wayland puts it on
# the monitor with the mouse pointer, which stays on monitor 1 when only keys are used; Qt 6.4
# has no way to ask it for another place. Its driver says so with DESK_DIALOGS_AT_POINTER=1.
if [ "${DESK_DIALOGS_AT_POINTER:-0}" = 1 ]; then
  desk_note "$desktop places the options at the pointer: on monitor 1, beside the show on monitor 2"
  on_monitor Startauswahl 1 "the options over the show on monitor 2"
else
  on_monitor Startauswahl 2 "the options over the show on monitor 2"
fi
behind "the options over the show on monitor 2" 2
desk_key Return
desk_wait_gone Startauswahl 20 || desk_fail "Return did not resume the show on monitor 2"
desk_wait_covering 2 || desk_fail "the show did not stay on monitor 2"
desk_wait_focused Tavimo 20 || desk_fail "the resumed show does not have the keyboard"

desk_note "$desktop: monitor 2 unplugged"
showing_on=2
desk_unplug 2
case $? in
  0)
    showing_on=1
    desk_wait_covering 1 || desk_fail "after the unplug the show is not full screen on monitor 1"
    desk_wait_focused Tavimo 20 || desk_fail "after the unplug the show does not have the keyboard"
    kept=$(wait_slide 1) || desk_fail "after the unplug, monitor 1: $kept"
    desk_key Right
    wait_slide 1 "$kept" 10 >/dev/null || desk_fail "after the unplug Right did not step"
    desk_key Return
    open_with_keyboard Startauswahl "Return after the unplug"
    on_monitor Startauswahl 1 "the options after the unplug"
    desk_key Return
    desk_wait_gone Startauswahl 20 || desk_fail "Return did not resume the show after the unplug"
    desk_wait_covering 1 || desk_fail "the resumed show is not on monitor 1"
    desk_wait_focused Tavimo 20 || desk_fail "the resumed show does not have the keyboard"
    ;;
  2) desk_note "$desktop offers no unplugging; skipped" ;;
  *) desk_fail "monitor 2 could not be unplugged" ;;
esac

desk_note "$desktop: a monitor plugged in"
plugged=""
plug_status=2
if declare -F desk_plug >/dev/null; then
  plugged=$(desk_plug)
  plug_status=$?
fi
case $plug_status:$plugged in
  0:[1-9])
    shown=$(wait_slide "$showing_on") || desk_fail "after the plug, monitor $showing_on: $shown"
    desk_key Right
    wait_slide "$showing_on" "$shown" 10 >/dev/null || desk_fail "after the plug Right did not step"
    desk_wait_covering "$showing_on" || desk_fail "the plugged monitor moved the show"
    desk_wait_focused Tavimo 20 || desk_fail "after the plug the show does not have the keyboard"
    desk_key Return
    open_with_keyboard Startauswahl "Return after the plug"
    on_monitor Startauswahl "$showing_on" "the options after the plug"
    # Tab reaches the option of monitor 1 first; each Down chooses the next monitor.
    downs=()
    for ((i = 1; i < plugged; i++)); do downs+=(Down); done
    desk_key Tab Tab "${downs[@]}" Return
    desk_wait_gone Startauswahl 20 || desk_fail "Return did not resume the show after the plug"
    desk_wait_covering "$plugged" || desk_fail "the show did not move to the plugged monitor $plugged"
    desk_wait_focused Tavimo 20 || desk_fail "the show on the plugged monitor does not have the keyboard"
    wait_slide "$plugged" >/dev/null || desk_fail "no picture on the plugged monitor $plugged"
    ;;
  2:*) desk_note "$desktop offers no plugging in; skipped" ;;
  *) desk_fail "no monitor could be plugged in" ;;
esac

desk_key Escape
desk_wait_exit 20 || desk_fail "Escape did not end the program"
[ "$DESK_EXIT_CODE" = 0 ] || desk_fail "exit code $DESK_EXIT_CODE"
grep -h '^tavimo.windowsystem' "$DESK_DIR/app.log" | sed 's/^/-- learned: /'
echo "desktop $desktop: passed"
