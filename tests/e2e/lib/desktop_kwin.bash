# Desktop driver (see desktop.bash): KWin on Wayland (DESK_VARIANT=wayland), KDE Plasma's window
# manager, on its virtual backend with two outputs, in a private session bus:
#  - the installed kwin_wayland carries a file capability (to raise its limits) that a container
#    may refuse to exec; a copy without it runs the same;
#  - window states come from a KWin script loaded over D-Bus for each question, which prints them
#    to KWin's log between marks of its own; screenshots from KWin's ScreenShot2 over D-Bus (a
#    file descriptor passed, hence python's Gio), which needs OpenGL compositing: Mesa's
#    software renderer;
#  - keys through KWin's fake input and monitor 2 switched off and on through its output
#    management, with lib/kwin-client.c, built here against plasma-wayland-protocols. One such
#    client stays connected all along: KWin counts it as a keyboard, as a desktop has one, and a
#    seat without a keyboard gives no window the keyboard at all.
# The virtual backend makes every output the size given on the command line: monitor 2 is
# 1920 × 1080 at 1920,0 here, not 800 × 600.

KWIN_SCRIPT=0
KWIN_OUTPUTS=(Virtual-0 Virtual-1)

kwin_dbus() {  # kwin_dbus PATH METHOD [ARG…]
  desk_run dbus-send --session --print-reply=literal --reply-timeout=10000 --dest=org.kde.KWin "$@"
}

# kwin_script BODY: runs the JavaScript in KWin and prints what it print()s, once it has.
kwin_script() {
  KWIN_SCRIPT=$((KWIN_SCRIPT + 1))
  local name="tavimo-$KWIN_SCRIPT" file="$DESK_DIR/script-$KWIN_SCRIPT.js" mark id deadline answer=""
  mark="TAVIMO-$KWIN_SCRIPT-$RANDOM"
  printf 'print("%s-BEGIN\\n" + (function () {\n%s\n})() + "\\n%s-END");\n' "$mark" "$1" "$mark" >"$file"
  chmod 644 "$file"
  id=$(kwin_dbus /Scripting org.kde.kwin.Scripting.loadScript "string:$file" "string:$name") || return 1
  id=${id##* }
  kwin_dbus "/$id" org.kde.kwin.Script.run >/dev/null || return 1
  deadline=$((SECONDS + 10))
  while [ $SECONDS -lt $deadline ]; do
    answer=$(sed -n "/^js: $mark-BEGIN\$/,/^$mark-END\$/p" "$DESK_DIR/kwin.log")
    [[ "$answer" == *"$mark-END" ]] && break
    sleep 0.02
  done
  kwin_dbus /Scripting org.kde.kwin.Scripting.unloadScript "string:$name" >/dev/null
  rm -f "$file"
  [[ "$answer" == *"$mark-END" ]] || return 1
  sed '1d;$d' <<<"$answer"
}

# kwin_windows: one line per window a user sees: title, its output's rect, full screen, the
# window's rect without frame, keyboard (tab-separated; rects as "X Y W H").
kwin_windows() {
  kwin_script '
    function rect(r) { return [r.x, r.y, r.width, r.height].join(" "); }
    var lines = [];
    var clients = workspace.clientList();
    for (var i = 0; i < clients.length; i++) {
      var c = clients[i];
      if (c.minimized || c.desktopWindow || c.dock) continue;
      lines.push([c.caption, rect(workspace.clientArea(KWin.ScreenArea, c.screen, 0)), c.fullScreen ? 1 : 0, rect(c.bufferGeometry),
                  c === workspace.activeClient ? 1 : 0].join("\t"));
    }
    return lines.join("\n");'
}

# kwin_layout: "X Y W H" of each output KWin uses, one a line.
kwin_layout() {
  kwin_script '
    var lines = [];
    for (var i = 0; i < workspace.numScreens; i++) {
      var r = workspace.clientArea(KWin.ScreenArea, i, 0);
      lines.push([r.x, r.y, r.width, r.height].join(" "));
    }
    return lines.join("\n");'
}

kwin_wait_layout() {  # kwin_wait_layout LAYOUT
  local deadline=$((SECONDS + 20)) layout=""
  while [ $SECONDS -lt $deadline ]; do
    layout=$(kwin_layout 2>/dev/null) && [ "$layout" = "$1" ] && return 0
    sleep 0.1
  done
  echo "KWin's outputs are „${layout//$'\n'/, }“, not „${1//$'\n'/, }“" >&2
  return 1
}

# kwin_build_client FILE: lib/kwin-client.c with the protocol code it needs.
kwin_build_client() {
  local protocols=/usr/share/plasma-wayland-protocols build="$DESK_DIR/kwin-client-build" protocol
  mkdir -p "$build"
  for protocol in fake-input kde-output-device-v2 kde-output-management-v2; do
    wayland-scanner client-header "$protocols/$protocol.xml" "$build/$protocol-client-protocol.h" &&
      wayland-scanner private-code "$protocols/$protocol.xml" "$build/$protocol-protocol.c" || return 1
  done
  cc -O1 -I"$build" -o "$1" "$(dirname "${BASH_SOURCE[0]}")/kwin-client.c" "$build"/*-protocol.c -lwayland-client
}

desk_start() {
  [ "$DESK_VARIANT" = wayland ] || desk_fail "no KWin variant $DESK_VARIANT"
  local deadline
  kwin_build_client "$DESK_DIR/kwin-client" || desk_fail "the KWin client could not be built"
  # A copy has no file capability; the session's user runs it.
  cp "$(command -v kwin_wayland)" "$DESK_DIR/kwin_wayland" || desk_fail "no kwin_wayland"
  cp "$(dirname "${BASH_SOURCE[0]}")/kwin_shot.py" "$DESK_DIR/"
  desk_share

  desk_spawn "$DESK_DIR/session-bus.log" dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$DESK_RUNTIME/bus"
  deadline=$((SECONDS + 20))
  until [ -S "$DESK_RUNTIME/bus" ]; do
    [ $SECONDS -lt $deadline ] || desk_fail "the private bus did not start"
    sleep 0.05
  done
  DESK_ENV+=("DBUS_SESSION_BUS_ADDRESS=unix:path=$DESK_RUNTIME/bus")

  desk_spawn "$DESK_DIR/kwin.log" env KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
    KWIN_COMPOSE=O2 LIBGL_ALWAYS_SOFTWARE=1 \
    "$DESK_DIR/kwin_wayland" --virtual --width 1920 --height 1080 --output-count 2 \
    --no-lockscreen --no-global-shortcuts --socket wayland-tavimo
  DESK_ENV+=(WAYLAND_DISPLAY=wayland-tavimo)
  # What Plasma's session gives every program it starts.
  DESK_APP_ENV+=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE
    DESKTOP_SESSION=plasmawayland KDE_FULL_SESSION=true KDE_SESSION_VERSION=5)

  deadline=$((SECONDS + 60))
  until [ -S "$DESK_RUNTIME/wayland-tavimo" ] && kwin_dbus /KWin org.kde.KWin.currentDesktop >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || { tail -n 20 "$DESK_DIR/kwin.log" >&2; desk_fail "KWin did not start"; }
    sleep 0.2
  done
  DESK_MONITOR_2="1920 0 1920 1080"
  kwin_wait_layout "$(printf '%s\n%s' "$DESK_MONITOR_1" "$DESK_MONITOR_2")" || desk_fail "KWin's layout is not the test's"
  desk_spawn "$DESK_DIR/keyboard.log" "$DESK_DIR/kwin-client" hold
  deadline=$((SECONDS + 20))
  until grep -qsx ready "$DESK_DIR/keyboard.log"; do
    [ $SECONDS -lt $deadline ] || { cat "$DESK_DIR/keyboard.log" >&2; desk_fail "KWin took no keyboard"; }
    sleep 0.05
  done
}

desk_window() {
  local title output fullscreen client focused
  while IFS=$'\t' read -r title output fullscreen client focused; do
    [ "$title" = "$1" ] || continue
    # shellcheck disable=SC2086
    echo "$(desk_monitor_at $output) $fullscreen $client"
    return 0
  done <<<"$(kwin_windows)"
  return 1
}

desk_focused() {
  local title output fullscreen client focused
  while IFS=$'\t' read -r title output fullscreen client focused; do
    [ "$focused" = 1 ] && { echo "$title"; return 0; }
  done <<<"$(kwin_windows)"
  echo ""
}

# Evdev key codes of a US keyboard, KWin's layout when none is set.
declare -A KWIN_KEY=([Return]=28 [Escape]=1 [Tab]=15 [space]=57 [Right]=106 [Left]=105 [Down]=108 [Up]=103
  [BackSpace]=14)
KWIN_LETTERS=qwertyuiop____asdfghjkl_____zxcvbnm
kwin_char_code() {  # kwin_char_code CHARACTER: its key code, S+ in front when with Shift
  local c=$1 lower at
  case $c in
    [1-9]) echo $((c + 1)); return ;;
    0) echo 11; return ;;
    -) echo 12; return ;;
    _) echo S+12; return ;;
    .) echo 52; return ;;
    /) echo 53; return ;;
    ' ') echo 57; return ;;
  esac
  lower=${c,}
  at=${KWIN_LETTERS%%"$lower"*}
  [ ${#at} -lt ${#KWIN_LETTERS} ] || return 1
  [ "$lower" = "$c" ] && echo $((16 + ${#at})) || echo "S+$((16 + ${#at}))"
}

desk_key() {
  local key codes=()
  for key in "$@"; do
    [ -n "${KWIN_KEY[$key]:-}" ] || desk_fail "no key code for $key"
    codes+=("${KWIN_KEY[$key]}")
  done
  desk_run "$DESK_DIR/kwin-client" keys "${codes[@]}"
}

desk_type() {
  local i code codes=()
  for ((i = 0; i < ${#1}; i++)); do
    code=$(kwin_char_code "${1:i:1}") || desk_fail "no key code for „${1:i:1}“"
    codes+=("$code")
  done
  desk_run "$DESK_DIR/kwin-client" keys "${codes[@]}"
}

desk_shot() {
  desk_run python3 "$DESK_DIR/kwin_shot.py" "${KWIN_OUTPUTS[$(($1 - 1))]}" >"$2"
}

desk_unplug() {
  [ "$1" = 2 ] || return 2
  desk_run "$DESK_DIR/kwin-client" output "${KWIN_OUTPUTS[1]}" off || return 1
  kwin_wait_layout "$DESK_MONITOR_1"
}

# Monitor 2 switched on again where desk_unplug switched it off.
desk_plug() {
  [ "$(kwin_layout)" = "$DESK_MONITOR_1" ] || return 2
  desk_run "$DESK_DIR/kwin-client" output "${KWIN_OUTPUTS[1]}" on || return 1
  kwin_wait_layout "$(printf '%s\n%s' "$DESK_MONITOR_1" "$DESK_MONITOR_2")" >&2 || return 1
  echo 2
}
