#!/usr/bin/env bash
# A held Right key steps once per composed slide: the repeats that queued up while a slide was
# being composed count as one more step, so the show stops within a slide of the release.
# Stopping the program (SIGSTOP) stands for a slide that takes long to decode: the press, all
# repeats of a 3 s hold, the release and a Return all wait in its queue. The Return then opens
# the options over the last slide, which tells how far the show went. With and without a
# window manager.
#   held_key_e2e.sh TAVIMO_BINARY OUTPUT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/harness.bash"

tavimo=$1
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT

# 40 slides, sorted by name; slide i has red (20 + 5 i) and green 200.
count=40
mkdir -p "$work/Bilder"
for ((i = 0; i < count; i++)); do
  convert -size 1280x800 xc:"$(printf '#%02XC840' $((20 + 5 * i)))" "$work/Bilder/$(printf 'b%02d.png' $i)"
done

# slide_at X Y: the index of the slide that shows at that pixel, or -1.
slide_at() {
  local shot colour red
  shot="$work/shot.png"
  e2e_shot "$shot"
  colour=$(e2e_pixel "$shot" "$1" "$2")
  red=$((16#${colour:0:2}))
  if [ "${colour:2:4}" = C840 ] && [ $(((red - 20) % 5)) = 0 ]; then echo $(((red - 20) / 5)); else echo -1; fi
}

scenario() {
  xset r rate 500 10  # repeats after 0.5 s, ten a second
  e2e_launch "$tavimo" "$work"
  local dialog show last
  dialog=$(e2e_wait_window Startauswahl 30) || e2e_fail "the options window did not appear"
  e2e_activate "$dialog"
  xdotool key space
  e2e_answer_chooser Bilderverzeichnis "$work/Bilder/" || e2e_fail "the folder chooser did not work"
  e2e_activate "$dialog"
  xdotool key Tab Tab Tab space Return  # sorted order, then start
  e2e_wait_gone Startauswahl 20 || e2e_fail "Return did not start the show"
  show=$(e2e_wait_window Tavimo 10) || e2e_fail "no show window"
  e2e_wait_pixel 100 100 "$(printf '%02XC840' 20)" 30 >/dev/null || e2e_fail "the show did not start at slide 0"
  e2e_activate "$show"

  kill -STOP "$E2E_APP_PID"
  xdotool keydown Right
  sleep 3
  xdotool keyup Right
  xdotool key Return
  kill -CONT "$E2E_APP_PID"

  e2e_wait_window Startauswahl 120 >/dev/null || e2e_fail "the options did not come back after the held key"
  last=$(slide_at 100 100)
  # The press composes slide 1; the 25 or so repeats behind it, slide 2. Slide 3 at most, when
  # some repeats arrived only after slide 2 had begun.
  [ "$last" -ge 2 ] && [ "$last" -le 3 ] || e2e_fail "the show went on to slide $last after the key was released"
  echo "last slide: $last"
  dialog=$(e2e_wait_window Startauswahl 10)
  e2e_activate "$dialog"
  xdotool key Escape
  e2e_wait_exit 20 || e2e_fail "Escape did not end the program"
}

e2e_in_both_desktops scenario 1280 800
echo "held key: passed"
