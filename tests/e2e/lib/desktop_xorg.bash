# Desktop driver (see desktop.bash): a real X server, Xorg with the dummy video driver, whose
# outputs DUMMY0 and DUMMY1 are the two monitors as RandR outputs with their own CRTCs, as a
# graphics card's are; under the window manager DESK_VARIANT: xfwm4, i3, kwin (kwin_x11) or gnome
# (GNOME Shell on X11). Window managers that read the monitors from RandR outputs see an Xvfb
# split by `xrandr --setmonitor` as one screen; these see two here.
#
# Xorg runs as the session's user, without a VT, input devices or root: -config and -configdir
# name the session's own files, -novtswitch -sharevts keep it off the consoles, and the dummy
# driver touches no device. Keys come through XTEST (xdotool), which needs no input device.
# Monitor 2 is unplugged with `xrandr --output DUMMY1 --off`, which removes its CRTC and its
# RandR monitor as a pulled cable does, and plugged in again by switching DUMMY1 back on.

desk_xorg_write_config() {
  local folder=$1
  mkdir -p "$folder/xorg.conf.d"
  # Xorg reads a -configdir only when it holds a .conf file, and falls back to the system's.
  cat >"$folder/xorg.conf.d/10-headless.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
EOF
  cat >"$folder/xorg.conf" <<'EOF'
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 65536
  Option "Monitor-DUMMY0" "one"
  Option "Monitor-DUMMY1" "two"
EndSection
Section "Monitor"
  Identifier "one"
  HorizSync 5-500
  VertRefresh 5-200
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Option "PreferredMode" "1920x1080"
  Option "Primary" "true"
EndSection
Section "Monitor"
  Identifier "two"
  HorizSync 5-500
  VertRefresh 5-200
  Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
  Option "PreferredMode" "800x600"
  Option "Enable" "true"
  Option "RightOf" "one"
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "one"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2720 1080
  EndSubSection
EndSection
EOF
  chmod -R a+rX "$folder"
}

# desk_xorg_wait_root_property PROPERTY SECONDS: until the root window carries it.
desk_xorg_wait_root_property() {
  local deadline=$((SECONDS + $2))
  until desk_run xprop -root "$1" 2>/dev/null | grep -qv 'not found'; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# desk_xorg_bus NAME: a private bus with a session bus's rules at DESK_RUNTIME/NAME.
desk_xorg_bus() {
  desk_spawn "$DESK_DIR/$1.log" dbus-daemon --session --nofork --address="unix:path=$DESK_RUNTIME/$1"
  local deadline=$((SECONDS + 20))
  until [ -S "$DESK_RUNTIME/$1" ]; do
    [ $SECONDS -lt $deadline ] || desk_fail "the bus $1 did not start"
    sleep 0.05
  done
}

desk_start() {
  desk_xorg_write_config "$DESK_DIR/xorg"
  desk_spawn "$DESK_DIR/xorg.out" sh -c 'exec Xorg -displayfd 3 -config "$1/xorg.conf" -configdir "$1/xorg.conf.d" \
      -logfile "$2/xorg.log" -noreset -nolisten tcp -novtswitch -sharevts 3>"$2/display"' \
    xorg "$DESK_DIR/xorg" "$DESK_RUNTIME"
  local deadline=$((SECONDS + 30))
  while [ ! -s "$DESK_RUNTIME/display" ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  [ -s "$DESK_RUNTIME/display" ] || desk_fail "Xorg did not start: $(tail -n 5 "$DESK_DIR/xorg.out")"
  DESK_ENV+=("DISPLAY=:$(head -n1 "$DESK_RUNTIME/display")")
  desk_run xrandr --listmonitors | grep -q '^ 1: +DUMMY1 800/[0-9]*x600/[0-9]*+1920+0' ||
    desk_fail "Xorg has not two monitors: $(desk_run xrandr --listmonitors)"
  desk_run setxkbmap -layout de 2>/dev/null || true
  desk_xorg_bus session-bus
  DESK_ENV+=("DBUS_SESSION_BUS_ADDRESS=unix:path=$DESK_RUNTIME/session-bus")
  case $DESK_VARIANT in
    xfwm4) desk_spawn "$DESK_DIR/wm.log" xfwm4 --compositor=off --sm-client-disable ;;
    i3)
      # i3's own default but for key bindings: title bars and a bar at the bottom.
      printf '%s\n' '# i3 config file (v4)' 'font pango:DejaVu Sans 9' 'bar {' '}' >"$DESK_DIR/i3.conf"
      chmod a+r "$DESK_DIR/i3.conf"
      desk_spawn "$DESK_DIR/wm.log" i3 -c "$DESK_DIR/i3.conf"
      ;;
    kwin) desk_spawn "$DESK_DIR/wm.log" kwin_x11 --replace ;;
    gnome)
      # GNOME Shell asks the system bus for the login manager and gives up without one; a
      # private bus stands in for it. Its settings go to a file in the session's HOME.
      desk_xorg_bus system-bus
      # No notification banners: without a display manager the shell announces that the screen
      # cannot be locked, in a banner over whatever is on monitor 1.
      desk_run sh -c 'mkdir -p "$HOME/.config/glib-2.0/settings" &&
        printf "[org/gnome/desktop/notifications]\nshow-banners=false\n" >"$HOME/.config/glib-2.0/settings/keyfile"'
      desk_spawn "$DESK_DIR/wm.log" env GSETTINGS_BACKEND=keyfile XDG_CURRENT_DESKTOP=GNOME \
        XDG_SESSION_TYPE=x11 DBUS_SYSTEM_BUS_ADDRESS="unix:path=$DESK_RUNTIME/system-bus" \
        gnome-shell --x11 --replace
      ;;
    *) desk_fail "no window manager $DESK_VARIANT" ;;
  esac
  desk_xorg_wait_root_property _NET_SUPPORTING_WM_CHECK 60 || desk_fail "$DESK_VARIANT did not start"
  [ "$DESK_VARIANT" != gnome ] || desk_xorg_leave_overview 60 || desk_fail "GNOME Shell stays in its overview"
  desk_xorg_wait_managing 60 || desk_fail "$DESK_VARIANT does not manage windows"
}

# GNOME Shell starts in its overview, over every window; a user leaves it by starting a program
# from it. The shell logs when its start-up is complete, after which its D-Bus property closes
# the overview for good.
desk_xorg_leave_overview() {
  local deadline=$((SECONDS + $1)) state
  local property=(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell
    --method org.freedesktop.DBus.Properties)
  until grep -q 'GNOME Shell started at' "$DESK_DIR/wm.log"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
  while [ $SECONDS -lt $deadline ]; do
    state=$(desk_run "${property[@]}.Get" org.gnome.Shell OverviewActive 2>/dev/null)
    case $state in
      "(<false>,)") return 0 ;;
      "(<true>,)") desk_run "${property[@]}.Set" org.gnome.Shell OverviewActive '<false>' >/dev/null 2>&1 ;;
    esac
    sleep 0.2
  done
  return 1
}

# desk_xorg_wait_managing SECONDS: a window mapped now is framed and managed. A window manager
# announces itself before it has taken over the windows already there; a program that maps its
# windows in between is handled as a program found at start, with other focus and placement.
desk_xorg_wait_managing() {
  local deadline=$((SECONDS + $1)) group
  desk_spawn "$DESK_DIR/probe.log" xev -name tavimo-probe -geometry 50x50+10+10
  group=$DESK_SPAWNED
  while [ $SECONDS -lt $deadline ]; do
    if [ -n "$(desk_xorg_managed tavimo-probe)" ]; then
      kill -TERM -- "-$group" 2>/dev/null
      desk_wait_gone tavimo-probe 10
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# desk_xorg_managed TITLE [SEARCH_OPTION…]: the windows of that title that the window manager
# manages (it puts WM_STATE on them). mutter 48 draws the frames in a client of its own, whose
# frame windows carry the title of the window they frame but no WM_STATE.
desk_xorg_managed() {
  local id
  for id in $(desk_run xdotool search "${@:2}" --name "^$1\$" 2>/dev/null); do
    desk_run xprop -id "$id" WM_STATE 2>/dev/null | grep -q 'window state' && echo "$id"
  done
}

desk_x11_window_id() {
  desk_xorg_managed "$1" --onlyvisible | head -n1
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
  # shellcheck disable=SC2086
  echo "$(desk_monitor_at $geometry) $fullscreen $geometry"
}

# The X server's own input focus, which is where keys go, whatever the window manager says.
desk_focused() {
  local id
  id=$(desk_run xdotool getwindowfocus 2>/dev/null)
  [ -n "$id" ] && desk_run xdotool getwindowname "$id" 2>/dev/null
}

desk_unplug() {
  [ "$1" = 2 ] || return 2
  desk_run xrandr --output DUMMY1 --off >/dev/null 2>&1
}

# Monitor 2 back where it was, as a cable plugged in again: DUMMY1 on with its mode.
desk_plug() {
  desk_run xrandr --listmonitors 2>/dev/null | grep -q ' DUMMY1$' && return 2
  desk_run xrandr --output DUMMY1 --mode 800x600 --pos 1920x0 >/dev/null 2>&1 || return 1
  echo 2
}
