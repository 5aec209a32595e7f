# Shared by the desktop end-to-end tests: one scenario (desktop_e2e.sh) runs on many desktops,
# each desktop a driver in lib/desktop_NAME.bash. This file holds what every driver needs: a
# private session folder, the unprivileged user (as root, the desktop and the program run as
# nobody, since several desktops refuse root), processes that are all ended at the stop, and the
# waits of the scenario built on the driver's functions.
#
# A driver defines:
#   desk_start              the desktop with monitor 1 (1920 × 1080 at 0,0, primary) and monitor 2
#                           (800 × 600 at 1920,0); appends to DESK_ENV what its clients need
#                           (WAYLAND_DISPLAY, DISPLAY, a session bus) and to DESK_APP_ENV what a
#                           desktop's launcher would add for the program
#   desk_window TITLE       "MONITOR FULLSCREEN X Y W H" of the visible window with exactly that
#                           title: MONITOR 1 or 2 (the one it is on), FULLSCREEN 1 or 0 as the
#                           desktop reports it, the frame-less geometry in the layout; fails when
#                           there is no such window
#   desk_focused            the title of the window that has the keyboard (empty when none)
#   desk_key KEY…           each key pressed and released, by X keysym name (Return, Escape, Tab,
#                           space, Right, Left, Down)
#   desk_type TEXT
#   desk_shot MONITOR FILE  the monitor in device pixels, as a PNG or PPM file
#   desk_unplug MONITOR     the monitor goes away as an unplugged one does; status 2 when the
#                           desktop offers no way
#   desk_plug               (optional) a monitor is plugged in: monitor 2 again where desk_unplug
#                           took it away, else monitor 3; prints its number, and returns once the
#                           desktop has it; status 2 when the desktop offers no way
#   desk_stop               ends what desk_start started that desk_stop_all does not end anyway
# (desk_key, desk_type and desk_shot default to the X server's, below), and may set:
#   DESK_FULL_SCREEN_LIMIT  why the show cannot stay full screen behind its own windows on this
#                           desktop (the scenario then checks the show's monitor instead)

DESK_DIR=""       # world-readable: the binary, the pictures, the user's HOME
DESK_RUNTIME=""   # XDG_RUNTIME_DIR of the session: 0700, owned by the user
DESK_AS_USER=()
DESK_ENV=()
DESK_APP_ENV=()
DESK_APP_PID=""
DESK_EXIT_CODE=""
DESK_GROUPS=()    # process groups started with desk_spawn

# The fixed layout of the two monitors: "X Y W H"; monitor 3 is one that desk_plug may add.
DESK_MONITOR_1="0 0 1920 1080"
DESK_MONITOR_2="1920 0 800 600"
DESK_MONITOR_3="2720 0 1024 768"

desk_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

desk_note() { echo "-- $*"; }

# desk_prepare: the session folder; files put below it are readable after desk_share.
desk_prepare() {
  DESK_DIR=$(mktemp -d /tmp/tavimo-desktop.XXXXXX) || desk_fail "no temporary folder"
  chmod 755 "$DESK_DIR"
  mkdir -p "$DESK_DIR/home" "$DESK_DIR/runtime"
  DESK_RUNTIME="$DESK_DIR/runtime"
  if [ "$(id -u)" = 0 ]; then
    DESK_AS_USER=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
    chown nobody:nogroup "$DESK_DIR/home" "$DESK_RUNTIME"
  fi
  chmod 700 "$DESK_RUNTIME"
}

desk_share() {
  chmod -R a+rX "$DESK_DIR"
  chmod 700 "$DESK_RUNTIME"
}

# desk_run COMMAND…: as the user, in the session's clean environment.
desk_run() {
  "${DESK_AS_USER[@]}" env -i HOME="$DESK_DIR/home" XDG_RUNTIME_DIR="$DESK_RUNTIME" LANG=C.UTF-8 \
    PATH=/usr/bin:/bin "${DESK_ENV[@]}" "$@"
}

# desk_spawn LOG COMMAND…: as desk_run, in the background, in a process group of its own that
# desk_stop_all ends. Sets DESK_SPAWNED to its id. It starts in the user's HOME, as a session
# does: the test's own folder may be closed to the user (/root, where CI runs the tests), and
# i3 4.24 gives up when it cannot go back to the folder it was started in.
DESK_SPAWNED=""
desk_spawn() {
  local log=$1
  shift
  (cd "$DESK_DIR/home" && exec setsid "${DESK_AS_USER[@]}" env -i HOME="$DESK_DIR/home" XDG_RUNTIME_DIR="$DESK_RUNTIME" \
    LANG=C.UTF-8 PATH=/usr/bin:/bin "${DESK_ENV[@]}" "$@") >"$log" 2>&1 &
  DESK_SPAWNED=$!
  DESK_GROUPS+=("$DESK_SPAWNED")
}

# desk_launch BINARY WORKDIR: the program as the desktop starts it, in the background.
desk_launch() {
  (cd "$2" && exec "${DESK_AS_USER[@]}" env -i HOME="$DESK_DIR/home" XDG_RUNTIME_DIR="$DESK_RUNTIME" \
    LANG=C.UTF-8 PATH=/usr/bin:/bin "${DESK_ENV[@]}" "${DESK_APP_ENV[@]}" "$1") >"$DESK_DIR/app.log" 2>&1 &
  DESK_APP_PID=$!
}

# desk_wait_exit SECONDS: sets DESK_EXIT_CODE. Call it directly, not in $( ).
desk_wait_exit() {
  local deadline=$((SECONDS + $1))
  while [ $SECONDS -lt $deadline ]; do
    if ! kill -0 "$DESK_APP_PID" 2>/dev/null; then
      wait "$DESK_APP_PID"
      DESK_EXIT_CODE=$?
      DESK_APP_PID=""
      return 0
    fi
    sleep 0.1
  done
  return 1
}

desk_stop_all() {
  local group deadline
  [ -n "$DESK_APP_PID" ] && kill "$DESK_APP_PID" 2>/dev/null
  declare -F desk_stop >/dev/null && desk_stop
  for group in "${DESK_GROUPS[@]}"; do kill -TERM -- "-$group" 2>/dev/null; done
  deadline=$((SECONDS + 10))
  for group in "${DESK_GROUPS[@]}"; do
    while kill -0 -- "-$group" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    kill -KILL -- "-$group" 2>/dev/null
  done
  wait 2>/dev/null
  [ -n "$DESK_DIR" ] && rm -rf "$DESK_DIR"
  return 0
}

# ---- helpers for drivers ---------------------------------------------------------------------

# desk_monitor_at X Y W H: the monitor that holds the rectangle's centre (1, 2, 3 or -).
desk_monitor_at() {
  local cx=$(($1 + $3 / 2)) cy=$(($2 + $4 / 2)) m mx my mw mh
  for m in 1 2 3; do
    local area="DESK_MONITOR_$m"
    read -r mx my mw mh <<<"${!area}"
    if [ "$cx" -ge "$mx" ] && [ "$cx" -lt $((mx + mw)) ] && [ "$cy" -ge "$my" ] && [ "$cy" -lt $((my + mh)) ]; then
      echo "$m"
      return 0
    fi
  done
  echo -
}

# desk_crop_monitor SHOT MONITOR FILE: cuts one monitor out of a shot of the whole layout.
desk_crop_monitor() {
  local area="DESK_MONITOR_$2" x y w h
  read -r x y w h <<<"${!area}"
  convert "$1" -crop "${w}x${h}+${x}+${y}" +repage "$3"
}

# Keys and shots through the X server in DISPLAY: what a driver whose desktop shows on an X
# server (Xvfb, Xorg, weston's X11 backend) uses; the others define their own after this file.
desk_key() { desk_run xdotool key --delay 60 "$@"; }

desk_type() { desk_run xdotool type --delay 20 "$1"; }

desk_shot() {
  local whole="$DESK_DIR/whole.ppm"  # unpacked: faster to write and to read again
  desk_run import -window root ppm:- >"$whole" 2>/dev/null || return 1
  desk_crop_monitor "$whole" "$1" "$2"
}

# ---- waits of the scenario -------------------------------------------------------------------

# desk_wait_window TITLE [SECONDS]: prints desk_window's line once the window is there.
desk_wait_window() {
  local deadline=$((SECONDS + ${2:-20})) line
  while [ $SECONDS -lt $deadline ]; do
    line=$(desk_window "$1" 2>/dev/null) && { echo "$line"; return 0; }
    sleep 0.1
  done
  return 1
}

desk_wait_gone() {
  local deadline=$((SECONDS + ${2:-20}))
  while [ $SECONDS -lt $deadline ]; do
    desk_window "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# desk_wait_focused TITLE [SECONDS]
desk_wait_focused() {
  local deadline=$((SECONDS + ${2:-20})) focused=""
  while [ $SECONDS -lt $deadline ]; do
    focused=$(desk_focused 2>/dev/null)
    [ "$focused" = "$1" ] && return 0
    sleep 0.1
  done
  echo "the keyboard is at „$focused“, not at „$1“" >&2
  return 1
}

# desk_wait_covering MONITOR [SECONDS]: the show window is full screen on exactly that monitor.
desk_wait_covering() {
  local deadline=$((SECONDS + ${2:-20})) area="DESK_MONITOR_$1" line="" wanted
  wanted="$1 1 ${!area}"
  while [ $SECONDS -lt $deadline ]; do
    line=$(desk_window Tavimo 2>/dev/null)
    [ "$line" = "$wanted" ] && return 0
    sleep 0.1
  done
  echo "the show window is „$line“ (monitor full-screen x y w h), not „$wanted“" >&2
  return 1
}
