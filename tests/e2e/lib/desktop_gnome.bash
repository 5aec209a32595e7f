# Desktop driver (see desktop.bash): GNOME Shell on Wayland, headless (DESK_VARIANT=wayland), with
# two virtual monitors, in a session of its own:
#  - a private session bus, and a second private bus where the shell looks for the system bus, so
#    that nothing of the machine's own session or system services is reached;
#  - settings in a key file in the session's HOME (GSETTINGS_BACKEND=keyfile), which also enables
#    the tests' shell extension (lib/gnome-extension), found through XDG_DATA_DIRS as a system
#    extension, so that the shell never asks the extension website for updates of it;
#  - window states, screenshots and keys through that extension over D-Bus (dbus-send), and
#    monitor 2 switched off and on again through mutter's DisplayConfig (gdbus), which takes its
#    output away from the program and gives it back as unplugging and plugging in do.

GNOME_EXTENSION=tavimo-desk@tests.tavimo
GNOME_SHOT=0
GNOME_MAJOR=$(gnome-shell --version 2>/dev/null | sed -n 's/^GNOME Shell \([0-9][0-9]*\).*/\1/p')
# mutter 43 places a window that is not a dialog to its knowledge (as every Qt 6.4 window is) at
# the first free place of the monitor that holds the pointer, also when it belongs to a window on
# another monitor; mutter 48 puts a Wayland window that belongs to another (its xdg_toplevel
# parent) over that one, as a dialog. (The GNOMEs in between were not tried.)
if [ "${GNOME_MAJOR:-0}" -lt 48 ]; then DESK_DIALOGS_AT_POINTER=1; fi

gnome_call() {  # gnome_call METHOD [ARG…]: the extension's answer as dbus-send prints it
  desk_run dbus-send --session --print-reply=literal --reply-timeout=20000 --dest=org.gnome.Shell \
    /org/tavimo/DeskTest "org.tavimo.DeskTest.$1" "${@:2}"
}

# gnome_text METHOD [ARG…]: a text answer (dbus-send puts three blanks before it).
gnome_text() {
  local answer
  answer=$(gnome_call "$@") || return 1
  printf '%s\n' "${answer#   }"
}

gnome_true() {  # gnome_true METHOD [ARG…]: the answer is true
  [[ "$(gnome_call "$@" 2>/dev/null)" == *"boolean true"* ]]
}

# gnome_settings FILE: the session's settings: the extension on; no welcome tour, animation,
# wallpaper picture (Debian's is a WebP file that the shell cannot load, and tries for seconds),
# screen blanking or lock.
gnome_settings() {
  cat >"$1" <<EOF
[org/gnome/shell]
enabled-extensions=['$GNOME_EXTENSION']
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/desktop/background]
picture-options='none'
primary-color='#204a87'

[org/gnome/desktop/session]
idle-delay=uint32 0

[org/gnome/desktop/screensaver]
lock-enabled=false
EOF
}

# gnome_write_extension SOURCE FOLDER: the tests' extension in the format of the installed shell:
# GNOME 45 and later load an extension only as an ES module, older ones only as a script. Both are
# the shared body behind the prelude of that format, declared for the shell's major version.
gnome_write_extension() {
  local prelude=before-45.js
  [ -n "$GNOME_MAJOR" ] || desk_fail "no GNOME Shell version in „$(gnome-shell --version 2>&1)“"
  [ "$GNOME_MAJOR" -ge 45 ] && prelude=since-45.js
  cat "$1/$prelude" "$1/desk-test.js" >"$2/extension.js"
  sed "s/SHELL_MAJOR/$GNOME_MAJOR/" "$1/metadata.json" >"$2/metadata.json"
}

desk_start() {
  [ "$DESK_VARIANT" = wayland ] || desk_fail "no GNOME variant $DESK_VARIANT"
  local here share settings deadline
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  share="$DESK_DIR/share/gnome-shell/extensions/$GNOME_EXTENSION"
  mkdir -p "$share" "$DESK_DIR/home/.config/glib-2.0/settings" "$DESK_DIR/home/.local/share/gnome-shell"
  # Told once already that the screen cannot be locked without GNOME's display manager: no
  # notification over the first screenshots.
  : >"$DESK_DIR/home/.local/share/gnome-shell/lock-warning-shown"
  gnome_write_extension "$here/gnome-extension" "$share"
  settings="$DESK_DIR/home/.config/glib-2.0/settings/keyfile"
  gnome_settings "$settings"
  [ -n "${DESK_ALIVE_TIMEOUT_MS:-}" ] &&
    printf '\n[org/gnome/mutter]\ncheck-alive-timeout=uint32 %s\n' "$DESK_ALIVE_TIMEOUT_MS" >>"$settings"
  [ "$(id -u)" = 0 ] && chown -R nobody:nogroup "$DESK_DIR/home"
  chmod -R a+rX "$DESK_DIR/share"

  desk_spawn "$DESK_DIR/session-bus.log" dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$DESK_RUNTIME/bus"
  desk_spawn "$DESK_DIR/system-bus.log" dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$DESK_RUNTIME/system_bus"
  deadline=$((SECONDS + 20))
  until [ -S "$DESK_RUNTIME/bus" ] && [ -S "$DESK_RUNTIME/system_bus" ]; do
    [ $SECONDS -lt $deadline ] || desk_fail "the private buses did not start"
    sleep 0.05
  done
  DESK_ENV+=("DBUS_SESSION_BUS_ADDRESS=unix:path=$DESK_RUNTIME/bus"
    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$DESK_RUNTIME/system_bus" GSETTINGS_BACKEND=keyfile)

  desk_spawn "$DESK_DIR/gnome-shell.log" env XDG_DATA_DIRS="$DESK_DIR/share:/usr/local/share:/usr/share" \
    gnome-shell --headless --wayland --no-x11 --wayland-display=wayland-tavimo \
    --virtual-monitor 1920x1080 --virtual-monitor 800x600
  DESK_ENV+=(WAYLAND_DISPLAY=wayland-tavimo)
  # What GNOME's session gives every program it starts.
  DESK_APP_ENV+=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome DESKTOP_SESSION=gnome)

  deadline=$((SECONDS + 90))
  until gnome_true Ready; do
    [ $SECONDS -lt $deadline ] || { tail -n 20 "$DESK_DIR/gnome-shell.log" >&2; desk_fail "GNOME Shell did not start"; }
    sleep 0.2
  done
  gnome_check_layout
}

# The shell's own layout of the virtual monitors is the scenario's; should a later GNOME lay them
# out otherwise, this says so instead of letting every placement check fail.
gnome_check_layout() {
  local monitors wanted
  monitors=$(gnome_text Monitors)
  wanted=$(printf '%s 1\n%s 0' "$DESK_MONITOR_1" "$DESK_MONITOR_2")
  [ "$monitors" = "$wanted" ] || desk_fail "GNOME's monitors are „$monitors“, not „$wanted“"
}

# gnome_windows: the extension's window lines (title, monitor rect, full screen, frame rect,
# focused; tab-separated).
gnome_windows() { gnome_text Windows; }

desk_window() {
  local title monitor fullscreen frame focused number=-
  while IFS=$'\t' read -r title monitor fullscreen frame focused; do
    [ "$title" = "$1" ] || continue
    [ "$monitor" = "$DESK_MONITOR_1" ] && number=1
    [ "$monitor" = "$DESK_MONITOR_2" ] && number=2
    echo "$number $fullscreen $frame"
    return 0
  done <<<"$(gnome_windows)"
  return 1
}

desk_focused() {
  local title monitor fullscreen frame focused
  while IFS=$'\t' read -r title monitor fullscreen frame focused; do
    [ "$focused" = 1 ] && { echo "$title"; return 0; }
  done <<<"$(gnome_windows)"
  echo ""
}

desk_key() {
  local keys
  keys=$(IFS=,; echo "$*")
  gnome_call Keys "array:string:$keys" >/dev/null
}

desk_type() { gnome_call Type "string:$1" >/dev/null; }

desk_shot() {
  local area="DESK_MONITOR_$1" x y w h shot
  read -r x y w h <<<"${!area}"
  GNOME_SHOT=$((GNOME_SHOT + 1))
  shot="$DESK_DIR/home/shot-$GNOME_SHOT.png"
  gnome_true Shot "int32:$x" "int32:$y" "int32:$w" "int32:$h" "string:$shot" || return 1
  cp "$shot" "$2" && rm -f "$shot"
}

# Optional, for long_work_e2e.sh: the shell pings the window (mutter's alive check, which gives
# up after check-alive-timeout: DESK_ALIVE_TIMEOUT_MS when set before desk_start, else 5 s);
# desk_not_responding lists the titles of the windows it found hung since it started.
desk_check_alive() { gnome_true CheckAlive "string:$1"; }

desk_not_responding() { gnome_text NotResponding; }

# gnome_apply_monitors LOGICAL_MONITORS: mutter's DisplayConfig applies the layout for this
# session (method 1, temporary) and the call returns once the shell has it, as the extension
# sees it. The virtual monitors given on the command line cannot be added or removed otherwise
# while the shell runs; a monitor left out of the layout is switched off, as in the display
# settings, and the shell takes its output away from every program, which is what they see of
# an unplugged monitor.
gnome_apply_monitors() {
  local state serial wanted=$2 deadline
  state=$(desk_run gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig --method org.gnome.Mutter.DisplayConfig.GetCurrentState) || return 1
  serial=$(sed -n 's/^(uint32 \([0-9]*\),.*/\1/p' <<<"$state")
  [ -n "$serial" ] || return 1
  desk_run gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig --method org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig \
    "$serial" 1 "$1" '@a{sv} {}' >/dev/null || return 1
  deadline=$((SECONDS + 20))
  until [ "$(gnome_text Monitors 2>/dev/null)" = "$wanted" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

GNOME_MONITOR_1="(0, 0, 1.0, uint32 0, true, [('Meta-0', '1920x1080@60.000', @a{sv} {})])"
GNOME_MONITOR_2="(1920, 0, 1.0, uint32 0, false, [('Meta-1', '800x600@60.000', @a{sv} {})])"

desk_unplug() {
  [ "$1" = 2 ] || return 2
  gnome_apply_monitors "[$GNOME_MONITOR_1]" "$DESK_MONITOR_1 1"
}

# Monitor 2 switched on again where desk_unplug switched it off.
desk_plug() {
  [ "$(gnome_text Monitors | wc -l)" = 1 ] || return 2
  gnome_apply_monitors "[$GNOME_MONITOR_1, $GNOME_MONITOR_2]" "$(printf '%s 1\n%s 0' "$DESK_MONITOR_1" "$DESK_MONITOR_2")" ||
    return 1
  echo 2
}
