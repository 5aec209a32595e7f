# Desktop driver (see desktop.bash): KWin on Wayland (DESK_VARIANT=wayland), KDE Plasma's window
# manager, with two outputs, in a private session bus:
#  - the installed kwin_wayland carries a file capability (to raise its limits) that a container
#    may refuse to exec; a copy without it runs the same;
#  - KWin starts on its virtual backend. Screenshots come from KWin's ScreenShot2 over D-Bus (a
#    file descriptor passed, hence python's Gio), which needs OpenGL compositing: Mesa's software
#    renderer. KWin 6's virtual backend composites with OpenGL only on a DRM render node; where
#    KWin says it cannot take screenshots, it is started again on its X11 backend in an Xvfb,
#    each output a window of it, and the screenshots are what the Xvfb shows;
#  - window states come from a KWin script loaded over D-Bus for each question, which prints them
#    to KWin's log between marks of its own; the script asks KWin 6's names (windows, outputs) or
#    KWin 5's (clients, screen numbers), whichever the running KWin has;
#  - keys through KWin's fake input and monitor 2 switched off and on through its output
#    management, with lib/kwin-client.c, built here against plasma-wayland-protocols. One such
#    client stays connected all along: KWin counts it as a keyboard, as a desktop has one, and a
#    seat without a keyboard gives no window the keyboard at all.
# Both backends make every output the size given on the command line: monitor 2 is 1920 × 1080 at
# 1920,0 here, not 800 × 600.

KWIN_SCRIPT=0
KWIN_OUTPUTS=(Virtual-0 Virtual-1)
KWIN_COMPOSE=O2
KWIN_XVFB=""   # the Xvfb that shows KWin's outputs, where KWin runs in one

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
  # KWin 6 puts a loaded script at /Scripting/ScriptID, KWin 5 at /ID.
  kwin_dbus "/Scripting/Script$id" org.kde.kwin.Script.run >/dev/null 2>&1 ||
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

# The scripting API of KWin 6 has windows and outputs where that of KWin 5 has clients and screen
# numbers; each question below asks whichever the running KWin has.
KWIN_SCRIPT_API='
  function rect(r) { return [r.x, r.y, r.width, r.height].join(" "); }
  var kwin6 = typeof workspace.windowList === "function";
  function windows() { return kwin6 ? workspace.windowList() : workspace.clientList(); }
  function activeWindow() { return kwin6 ? workspace.activeWindow : workspace.activeClient; }
  function outputs() {
    if (kwin6) return workspace.screens;
    var numbers = [];
    for (var i = 0; i < workspace.numScreens; i++) numbers.push(i);
    return numbers;
  }
  function outputArea(output) {
    return workspace.clientArea(KWin.ScreenArea, output, kwin6 ? workspace.currentDesktop : 0);
  }
  function outputOf(window) { return kwin6 ? window.output : window.screen; }'

# kwin_windows: one line per window a user sees: title, its output's rect, full screen, the
# window's rect without frame, keyboard (tab-separated; rects as "X Y W H").
kwin_windows() {
  kwin_script "$KWIN_SCRIPT_API"'
    var lines = [];
    var all = windows();
    for (var i = 0; i < all.length; i++) {
      var c = all[i];
      if (c.minimized || c.desktopWindow || c.dock) continue;
      lines.push([c.caption, rect(outputArea(outputOf(c))), c.fullScreen ? 1 : 0, rect(c.bufferGeometry),
                  c === activeWindow() ? 1 : 0].join("\t"));
    }
    return lines.join("\n");'
}

# kwin_layout: "X Y W H" of each output KWin uses, one a line.
kwin_layout() {
  kwin_script "$KWIN_SCRIPT_API"'
    var lines = [];
    var all = outputs();
    for (var i = 0; i < all.length; i++) lines.push(rect(outputArea(all[i])));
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

# kwin_start ARG…: kwin_wayland with the test's two outputs and the given backend, until it
# answers on D-Bus and its Wayland socket is there. Sets KWIN_GROUP.
KWIN_GROUP=""
kwin_start() {
  local deadline
  desk_spawn "$DESK_DIR/kwin.log" env KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
    KWIN_COMPOSE="$KWIN_COMPOSE" LIBGL_ALWAYS_SOFTWARE=1 \
    "$DESK_DIR/kwin_wayland" "$@" --width 1920 --height 1080 --output-count 2 \
    --no-lockscreen --no-global-shortcuts --socket wayland-tavimo
  KWIN_GROUP=$DESK_SPAWNED
  deadline=$((SECONDS + 60))
  until [ -S "$DESK_RUNTIME/wayland-tavimo" ] && kwin_dbus /KWin org.kde.KWin.currentDesktop >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || { tail -n 20 "$DESK_DIR/kwin.log" >&2; desk_fail "KWin did not start"; }
    sleep 0.2
  done
}

kwin_stop() {
  local deadline=$((SECONDS + 10))
  kill -TERM -- "-$KWIN_GROUP" 2>/dev/null
  while kill -0 -- "-$KWIN_GROUP" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill -KILL -- "-$KWIN_GROUP" 2>/dev/null
  deadline=$((SECONDS + 10))
  while kwin_dbus /KWin org.kde.KWin.currentDesktop >/dev/null 2>&1 && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
}

# kwin_takes_shots: whether KWin's screenshot effect can run, which it can only while KWin
# composites with OpenGL. Asked once the compositor is up.
kwin_takes_shots() {
  local deadline=$((SECONDS + 20)) answer
  until [[ "$(kwin_dbus /Compositor org.freedesktop.DBus.Properties.Get string:org.kde.kwin.Compositing \
    string:active 2>/dev/null)" == *true* ]]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
  answer=$(kwin_dbus /Effects org.kde.kwin.Effects.isEffectSupported string:screenshot 2>/dev/null)
  [[ "$answer" == *true* ]]
}

# kwin_start_in_xvfb: KWin on its X11 backend inside an Xvfb, each output a window of it, moved
# side by side as the two monitors; screenshots are then what the Xvfb shows.
kwin_start_in_xvfb() {
  local deadline windows
  desk_spawn "$DESK_DIR/xvfb.log" sh -c 'exec Xvfb -displayfd 3 -screen 0 3840x1080x24 -noreset -nolisten tcp 3>"$0"' \
    "$DESK_RUNTIME/display"
  deadline=$((SECONDS + 20))
  while [ ! -s "$DESK_RUNTIME/display" ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  [ -s "$DESK_RUNTIME/display" ] || desk_fail "Xvfb did not start"
  KWIN_XVFB=":$(head -n1 "$DESK_RUNTIME/display")"
  KWIN_COMPOSE=Q
  kwin_start --x11-display "$KWIN_XVFB"
  KWIN_OUTPUTS=(X11-0 X11-1)
  # The windows of both outputs open at the Xvfb's top-left corner, the second one made last.
  deadline=$((SECONDS + 20))
  until windows=$(kwin_xvfb xwininfo -root -children 2>/dev/null | awk '/"KDE Wayland Compositor/ { print $1 }' | sort) &&
    [ "$(wc -l <<<"$windows")" = 2 ]; do
    [ $SECONDS -lt $deadline ] || desk_fail "no windows of KWin's outputs in the Xvfb"
    sleep 0.1
  done
  kwin_xvfb xdotool windowmove "$(tail -n1 <<<"$windows")" 1920 0 || desk_fail "KWin's second output could not be moved"
}

kwin_xvfb() { desk_run env DISPLAY="$KWIN_XVFB" "$@"; }

desk_start() {
  [ "$DESK_VARIANT" = wayland ] || desk_fail "no KWin variant $DESK_VARIANT"
  local deadline version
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

  kwin_start --virtual
  DESK_ENV+=(WAYLAND_DISPLAY=wayland-tavimo)
  if ! kwin_takes_shots; then
    desk_note "KWin takes no screenshots here (no OpenGL compositing): its outputs are shown in an Xvfb"
    kwin_stop
    kwin_start_in_xvfb
  fi
  # What Plasma's session gives every program it starts.
  version=$("$DESK_DIR/kwin_wayland" --version 2>/dev/null | sed -n 's/^kwin \([0-9]*\)\..*/\1/p')
  DESK_APP_ENV+=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE
    KDE_FULL_SESSION=true "KDE_SESSION_VERSION=${version:-5}")
  if [ "${version:-5}" -ge 6 ]; then DESK_APP_ENV+=(DESKTOP_SESSION=plasma); else DESK_APP_ENV+=(DESKTOP_SESSION=plasmawayland); fi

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
  if [ -n "$KWIN_XVFB" ]; then
    local area="DESK_MONITOR_$1"
    # shellcheck disable=SC2086
    kwin_xvfb python3 "$DESK_DIR/kwin_shot.py" --x11 ${!area} >"$2"
  else
    desk_run python3 "$DESK_DIR/kwin_shot.py" "${KWIN_OUTPUTS[$(($1 - 1))]}" >"$2"
  fi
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
