# Desktop driver (see desktop.bash): an Xvfb of 2720 × 1080 split into two RandR monitors, bare
# (DESK_VARIANT=bare) or under openbox (DESK_VARIANT=openbox). Windows are read with xdotool,
# xwininfo and xprop, keys typed with xdotool, monitors unplugged with xrandr --delmonitor.

desk_start() {
  desk_spawn "$DESK_DIR/xvfb.log" sh -c 'exec Xvfb -displayfd 3 -screen 0 2720x1080x24 -noreset -nolisten tcp 3>"$0"' \
    "$DESK_RUNTIME/display"
  local deadline=$((SECONDS + 20))
  while [ ! -s "$DESK_RUNTIME/display" ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  [ -s "$DESK_RUNTIME/display" ] || desk_fail "Xvfb did not start"
  DESK_ENV+=("DISPLAY=:$(head -n1 "$DESK_RUNTIME/display")")
  desk_run xrandr --setmonitor '*A' 1920/508x1080/286+0+0 screen >/dev/null 2>&1 || desk_fail "no monitor A"
  desk_run xrandr --setmonitor B 800/211x600/159+1920+0 none >/dev/null 2>&1 || desk_fail "no monitor B"
  desk_run setxkbmap -layout de 2>/dev/null || true
  if [ "$DESK_VARIANT" = openbox ]; then
    desk_spawn "$DESK_DIR/openbox.log" openbox --sm-disable
    deadline=$((SECONDS + 30))
    until desk_run xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
      [ $SECONDS -lt $deadline ] || desk_fail "openbox did not start"
      sleep 0.1
    done
  fi
}

desk_x11_window_id() {
  desk_run xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}

# desk_x11_geometry ID: "X Y W H" of the window's inside, in root coordinates.
desk_x11_geometry() {
  desk_run xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { if (w != "") print x, y, w, h }'
}

desk_window() {
  local id geometry fullscreen=0
  id=$(desk_x11_window_id "$1")
  [ -n "$id" ] || return 1
  geometry=$(desk_x11_geometry "$id")
  [ -n "$geometry" ] || return 1
  desk_run xprop -id "$id" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN && fullscreen=1
  # Without a window manager nobody keeps that state: a window covering a monitor is all there is.
  if [ "$DESK_VARIANT" = bare ]; then
    fullscreen=0
    [ "$geometry" = "$DESK_MONITOR_1" ] || [ "$geometry" = "$DESK_MONITOR_2" ] && fullscreen=1
  fi
  # shellcheck disable=SC2086
  echo "$(desk_monitor_at $geometry) $fullscreen $geometry"
}

desk_focused() {
  local id
  if [ "$DESK_VARIANT" = bare ]; then
    id=$(desk_run xdotool getwindowfocus 2>/dev/null)
  else
    id=$(desk_run xdotool getactivewindow 2>/dev/null)
  fi
  [ -n "$id" ] && desk_run xdotool getwindowname "$id" 2>/dev/null
}

desk_unplug() {
  [ "$1" = 2 ] || return 2
  desk_run xrandr --delmonitor B >/dev/null 2>&1
}

# Monitor 2 back where it was; the screen has no room for a third.
desk_plug() {
  desk_run xrandr --listmonitors 2>/dev/null | grep -q ' B ' && return 2
  desk_run xrandr --setmonitor B 800/211x600/159+1920+0 none >/dev/null 2>&1 || return 1
  echo 2
}
