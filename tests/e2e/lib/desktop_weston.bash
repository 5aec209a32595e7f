# Desktop driver (see desktop.bash): weston 10 with its desktop shell, on its X11 backend inside an
# Xvfb: two outputs set in weston.ini, each a window of the Xvfb, moved side by side as the two
# monitors. weston's headless backend has no keyboard; this one takes the Xvfb's keys.
#  - keys are typed with xdotool into the Xvfb, where the window under the pointer (an output's)
#    gets them, and screenshots are what the Xvfb shows;
#  - window states come from weston's own debug stream of its scene graph (weston --debug and
#    weston-debug): each window's place, the output it is on and its opaque part, which is the
#    window without the frame Qt draws for it. weston reports no full-screen state: a window
#    without a frame that covers one output exactly counts as full screen;
#  - the keyboard is where weston last sent a wl_keyboard enter that no leave followed, read from
#    weston's protocol stream, kept filtered in a file from the start.
# weston offers no way to take an output away while it runs (closing an output's window ends it):
# no unplugging, no plugging in.

WESTON_SOCKET=wayland-tavimo
# weston's shell opens every new window at a random place of the output with the pointer, also
# one that belongs to a window on another output.
DESK_DIALOGS_AT_POINTER=1
WESTON_OUTPUT_2=""   # the X window of weston's second output

desk_weston_config() {
  cat >"$1" <<'EOF'
[core]
idle-time=0

[shell]
background-color=0xff204a87
panel-position=none
locking=false
animation=none
startup-animation=none

[output]
name=screen0
mode=1920x1080

[output]
name=screen1
mode=800x600
EOF
}

desk_start() {
  local deadline
  desk_weston_config "$DESK_DIR/weston.ini"
  desk_share
  desk_spawn "$DESK_DIR/xvfb.log" sh -c 'exec Xvfb -displayfd 3 -screen 0 2720x1080x24 -noreset -nolisten tcp 3>"$0"' \
    "$DESK_RUNTIME/display"
  deadline=$((SECONDS + 20))
  while [ ! -s "$DESK_RUNTIME/display" ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  [ -s "$DESK_RUNTIME/display" ] || desk_fail "Xvfb did not start"
  DESK_ENV+=("DISPLAY=:$(head -n1 "$DESK_RUNTIME/display")")

  desk_spawn "$DESK_DIR/weston.log" weston --backend=x11-backend.so --output-count=2 \
    --config="$DESK_DIR/weston.ini" --socket="$WESTON_SOCKET" --debug
  DESK_ENV+=("WAYLAND_DISPLAY=$WESTON_SOCKET")
  DESK_APP_ENV+=(XDG_SESSION_TYPE=wayland)
  deadline=$((SECONDS + 30))
  until [ "$(weston_scene 2>/dev/null | grep -c '^Output [0-9]')" = 2 ]; do
    [ $SECONDS -lt $deadline ] || { tail -n 20 "$DESK_DIR/weston.log" >&2; desk_fail "weston did not start"; }
    sleep 0.1
  done
  # The X windows of both outputs open at the Xvfb's top-left corner.
  until WESTON_OUTPUT_2=$(desk_run xwininfo -root -children 2>/dev/null |
    awk '/"Weston Compositor - screen1"/ { print $1; exit }') &&
    [ -n "$WESTON_OUTPUT_2" ]; do
    [ $SECONDS -lt $deadline ] || desk_fail "no window of weston's second output"
    sleep 0.1
  done
  desk_run xdotool windowmove "$WESTON_OUTPUT_2" 1920 0 || desk_fail "weston's second output could not be moved"
  # The pointer rests low on monitor 1, where weston opens new windows, clear of the corners and
  # the picture that the scenario looks at (weston draws it into the screenshots). weston's X11
  # backend moves its pointer by the X pointer's moves, from 0,0 at its start: the X pointer
  # goes to the top-left corner, where weston's stops too, and from there to its place.
  until desk_run xdotool mousemove 0 0 mousemove 960 1000 && weston_pointer_low_on_1; do
    [ $SECONDS -lt $deadline ] || desk_fail "weston's pointer is at „$(weston_pointer)“, not low on monitor 1"
    sleep 0.1
  done
  weston_check_layout
  desk_spawn "$DESK_DIR/keyboard.log" sh -c \
    'weston-debug proto 2>/dev/null | grep --line-buffered -E "ev wl_keyboard@[0-9]+\.(enter|leave)\("' 
}

weston_scene() { desk_run timeout 10 weston-debug scene-graph; }

# weston_pointer: "X Y" of the cursor image's top-left corner.
weston_pointer() {
  weston_scene | awk '/cursor, 0x/ { cursor = 1; next }
    cursor && /position:/ { split($0, v, /[^0-9-]+/); print v[2], v[3]; exit }'
}

weston_pointer_low_on_1() {
  local x y
  read -r x y <<<"$(weston_pointer)"
  [ -n "$y" ] && [ "$x" -ge 100 ] && [ "$x" -le 1800 ] && [ "$y" -ge 750 ] && [ "$y" -le 1030 ]
}

# weston's own layout of the outputs is the scenario's.
weston_check_layout() {
  local layout wanted
  layout=$(weston_scene | sed -n 's/^\tposition: (\([0-9]*\), \([0-9]*\)) -> (\([0-9]*\), \([0-9]*\))$/\1 \2 \3 \4/p' |
    head -n 2 | while read -r x y right bottom; do echo "$x $y $((right - x)) $((bottom - y))"; done)
  wanted=$(printf '%s\n%s' "$DESK_MONITOR_1" "$DESK_MONITOR_2")
  [ "$layout" = "$wanted" ] || desk_fail "weston's outputs are „${layout//$'\n'/, }“, not „${wanted//$'\n'/, }“"
}

# weston_windows: one line per top-level window: surface id, title, "X Y W H" of the window and
# of its opaque part (tab-separated).
weston_windows() {
  weston_scene | awk '
    function rect(line,   n, v) {
      n = split(line, v, /[^0-9]+/)
      return v[2] " " v[3] " " (v[4] - v[2]) " " (v[5] - v[3])
    }
    function flush() { if (title != "") print surface "\t" title "\t" place "\t" (opaque != "" ? opaque : place) }
    /^\tView [0-9]+ / {
      flush(); title = ""; opaque = ""; place = ""
      if ($0 ~ /top-level window /) {
        title = $0; sub(/.*top-level window ./, "", title); sub(/. of [^,]*, 0x[0-9a-f]+\):$/, "", title)
        surface = $0; sub(/.*surface ID /, "", surface); sub(/[^0-9].*/, "", surface)
      }
    }
    /^\t\tposition: / { place = rect($0) }
    /^\t\t\[opaque: / { opaque = rect($0) }
    /^Layer / { flush(); title = "" }
    END { flush() }'
}

desk_window() {
  local surface title place opaque fullscreen
  while IFS=$'\t' read -r surface title place opaque; do
    [ "$title" = "$1" ] || continue
    fullscreen=0
    [ "$place" = "$opaque" ] && { [ "$place" = "$DESK_MONITOR_1" ] || [ "$place" = "$DESK_MONITOR_2" ]; } && fullscreen=1
    # shellcheck disable=SC2086
    echo "$(desk_monitor_at $opaque) $fullscreen $opaque"
    return 0
  done <<<"$(weston_windows)"
  return 1
}

desk_focused() {
  local last surface title place opaque
  last=$(tail -n 1 "$DESK_DIR/keyboard.log")
  [[ "$last" == *".enter("* ]] || { echo ""; return 0; }
  last=${last#*wl_surface@}
  last=${last%%,*}
  while IFS=$'\t' read -r surface title place opaque; do
    [ "$surface" = "$last" ] && { echo "$title"; return 0; }
  done <<<"$(weston_windows)"
  echo ""
}

desk_unplug() { return 2; }
