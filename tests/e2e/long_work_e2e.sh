#!/usr/bin/env bash
# A list file that takes seconds to read, on a desktop that checks whether programs still answer
# (GNOME asks to force-quit one that leaves its ping unanswered; here it waits one second instead
# of five). While the program reads, the desktop pings its windows again and again: every ping
# is answered, nobody is taken for hung, and afterwards the „Fehler“ box (no line named a file)
# and the keys work as ever. Escape pressed during the reading is not taken then: when the
# reading is done the „Fehler“ box is open and has the program to itself, so the key is dropped
# and the options stay open.
#   long_work_e2e.sh TAVIMO_BINARY OUTPUT_DIR DESKTOP
# DESKTOP is DRIVER-VARIANT as for desktop_e2e.sh; its driver must offer desk_check_alive TITLE
# (ping the window) and desk_not_responding (the titles found hung so far).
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
declare -F desk_check_alive >/dev/null || desk_fail "$desktop offers no alive check"
mkdir -p "$out"
trap 'desk_stop_all' EXIT
# A timeout's TERM ends the test through the EXIT trap too, so that no desktop is left behind.
trap 'exit 1' TERM INT HUP
DESK_ALIVE_TIMEOUT_MS=1000

desk_prepare
cp "$tavimo" "$DESK_DIR/tavimo"
# A slow network share, made local: each line names a file behind a chain of 40 symbolic links
# (as many as a path may take), so that every open the program tries costs tens of
# microseconds, and ends in "no such file". As many lines as take about four seconds here.
links="$DESK_DIR/Liste"
mkdir -p "$links/ordner"
for i in $(seq 0 38); do ln -s "l$((i + 1))" "$links/l$i"; done
ln -s ordner "$links/l39"
lines=$(python3 - "$links/l0/fehlt.jpg" <<'EOF'
import os, sys, time
start = time.perf_counter()
for _ in range(20000):
    try:
        os.close(os.open(sys.argv[1], os.O_RDONLY))
    except OSError:
        pass
per_open = (time.perf_counter() - start) / 20000
print(max(50000, min(2000000, int(4.0 / per_open))))
EOF
) || desk_fail "no calibration"
yes "Liste/l0/fehlt.jpg" | head -n "$lines" >"$links/lang.txt"
desk_share

# wait_controls TITLE: the window shows its controls, as a user sees before typing. The options
# window gets the keyboard before its controls exist, and at the program's first window keys
# typed then are lost.
wait_controls() {
  local deadline=$((SECONDS + 20)) line x y w h colours
  while [ $SECONDS -lt $deadline ]; do
    if line=$(desk_window "$1") && desk_shot 1 "$DESK_DIR/controls.png"; then
      read -r _ _ x y w h <<<"$line"
      colours=$(convert "$DESK_DIR/controls.png" -crop "${w}x$((h / 2))+${x}+$((y + h / 4))" +repage \
        -format '%k' info: 2>/dev/null)
      [ "${colours:-0}" -ge 20 ] && return 0
    fi
    sleep 0.2
  done
  return 1
}

desk_start
desk_launch "$DESK_DIR/tavimo" "$DESK_DIR"
desk_wait_window Startauswahl 30 >/dev/null || desk_fail "no window „Startauswahl“"
desk_wait_focused Startauswahl 20 || desk_fail "„Startauswahl“ does not have the keyboard"
wait_controls Startauswahl || desk_fail "„Startauswahl“ shows no controls"

desk_note "$desktop: a list file of $lines lines that name no file"
desk_key Tab space
desk_wait_window Bildreihenfolge 30 >/dev/null || desk_fail "no file chooser"
desk_wait_focused Bildreihenfolge 20 || desk_fail "the file chooser does not have the keyboard"
desk_type "$links/lang.txt"
desk_key Return
desk_wait_gone Bildreihenfolge 20 || desk_fail "the file chooser did not close"
started=$SECONDS
pings=0
escaped=0
deadline=$((SECONDS + 180))
until desk_window Fehler >/dev/null 2>&1; do
  if [ $escaped = 0 ] && [ $((SECONDS - started)) -ge 1 ]; then
    desk_key Escape
    escaped=1
  fi
  [ $SECONDS -lt $deadline ] || desk_fail "the list file was not read within three minutes"
  kill -0 "$DESK_APP_PID" 2>/dev/null || desk_fail "the program ended while reading"
  for title in Startauswahl Tavimo; do
    desk_check_alive "$title" && pings=$((pings + 1))
  done
  sleep 0.25
done
took=$((SECONDS - started))
desk_note "read in about $took s, $pings pings sent meanwhile"
[ "$pings" -ge 4 ] || desk_note "too quick to tell much: make the list longer"
hung=$(desk_not_responding)
[ -z "$hung" ] || desk_fail "$desktop took the program for hung: $(echo "$hung" | paste -sd,)"

desk_wait_focused Fehler 20 || desk_fail "the message box does not have the keyboard"
desk_key Return
desk_wait_gone Fehler 20 || desk_fail "Return did not close the message box"
if [ $escaped = 1 ]; then
  sleep 1
  kill -0 "$DESK_APP_PID" 2>/dev/null || desk_fail "Escape pressed while reading ended the program afterwards"
else
  desk_note "read before Escape could be pressed: the key's fate is not checked"
fi
desk_wait_focused Startauswahl 20 || desk_fail "„Startauswahl“ does not have the keyboard again"
hung=$(desk_not_responding)
[ -z "$hung" ] || desk_fail "$desktop took the program for hung afterwards: $(echo "$hung" | paste -sd,)"
desk_key Escape
desk_wait_exit 20 || desk_fail "Escape did not end the program"
[ "$DESK_EXIT_CODE" = 0 ] || desk_fail "exit code $DESK_EXIT_CODE"
echo "long work on $desktop: passed"
