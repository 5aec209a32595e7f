# Desktop driver (see desktop.bash): sway (1.7 on Debian 12, 1.10 on Debian 13) with two
# outputs, the program on Wayland.
#   DESK_VARIANT=headless  a headless sway; HEADLESS-2 is made with create_output. wlroots 0.15
#                          can neither disable nor remove a headless output: no unplugging.
#   DESK_VARIANT=nested    a sway nested in a headless sway (the "monitors"): its outputs WL-1
#                          and WL-2 are windows of the outer sway, each full screen on one of the
#                          outer outputs. Closing WL-2's window unplugs WL-2 as a real monitor
#                          goes away. Another program's window (weston-flower) is open on WL-1,
#                          as on a desktop in use: sway then moves the lost output's workspace to
#                          WL-1 behind the workspace shown there.
# Windows are read from the tree of the sway the program runs in (sway.bash), keys typed with
# wtype, and screenshots taken with grim of what each monitor shows.

. "$(dirname "${BASH_SOURCE[0]}")/sway.bash"

# sway (1.7 and 1.10) gives no window the keyboard that maps over a full-screen one, its
# transient dialogs included (popup_during_fullscreen smart lets them be focused, but only by the
# user), and takes a program's activation request for urgency; Tavimo finds that out and leaves
# full screen while its own windows are open.
DESK_FULL_SCREEN_LIMIT="sway gives a window that opens over a full-screen one no keyboard"

DESK_SWAY_OUTER_SOCK=""     # nested: the outer sway's IPC socket
DESK_SWAY_OUTER_WAYLAND=""  # nested: the outer sway's display
DESK_SWAY_OTHER=""          # nested: the process group of the other program

desk_sway_wayland_sockets() { (cd "$DESK_RUNTIME" && ls wayland-* 2>/dev/null | grep -v '\.lock$'); }

# desk_sway_spawn NAME CONFIG [VAR=VALUE…]: a sway in its own process group; sets
# DESK_SWAY_SOCK and DESK_SWAY_WAYLAND to its IPC socket and display once it answers.
desk_sway_spawn() {
  local name=$1 config=$2 before deadline wayland sock
  shift 2
  before=$(desk_sway_wayland_sockets)
  desk_spawn "$DESK_DIR/$name.log" env "$@" sway -c "$config"
  # exec all the way down: the group's id is sway's process id, which names its socket.
  sock="$DESK_RUNTIME/sway-ipc.$(desk_run id -u).$DESK_SPAWNED.sock"
  deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$DESK_SPAWNED" 2>/dev/null || { cat "$DESK_DIR/$name.log" >&2; desk_fail "$name ended at start"; }
    wayland=$(comm -13 <(echo "$before") <(desk_sway_wayland_sockets) | head -n1)
    if [ -S "$sock" ] && [ -n "$wayland" ] && desk_run timeout 10 swaymsg -s "$sock" -t get_version >/dev/null 2>&1; then
      DESK_SWAY_SOCK=$sock
      DESK_SWAY_WAYLAND=$wayland
      return 0
    fi
    sleep 0.1
  done
  desk_fail "$name did not start"
}

# desk_sway_layout SOCK: "NAME WxH X Y" of each output, comma-separated.
desk_sway_layout() {
  desk_run timeout 10 swaymsg -s "$1" -t get_outputs -r 2>/dev/null \
    | jq -r '[.[] | "\(.name) \(.current_mode.width)x\(.current_mode.height) \(.rect.x) \(.rect.y)"] | join(",")'
}

desk_sway_wait_layout() {  # desk_sway_wait_layout SOCK LAYOUT
  local deadline=$((SECONDS + 20)) layout=""
  while [ $SECONDS -lt $deadline ]; do
    layout=$(desk_sway_layout "$1")
    [ "$layout" = "$2" ] && return 0
    sleep 0.1
  done
  desk_fail "outputs are „$layout“, not „$2“"
}

desk_start() {
  SWAY_DIR=$DESK_DIR
  SWAY_RUNTIME=$DESK_RUNTIME
  SWAY_AS_USER=("${DESK_AS_USER[@]}")
  local headless=(WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
  cat >"$DESK_DIR/outer.conf" <<EOF
xwayland disable
output HEADLESS-1 mode 1920x1080 position 0 0 scale 1
for_window [app_id="^wlroots$" title="WL-1$"] move container to output HEADLESS-1, fullscreen enable
for_window [app_id="^wlroots$" title="WL-[2-9]$"] move container to output HEADLESS-2, fullscreen enable
EOF
  desk_share
  sway_need_shm
  desk_sway_spawn outer "$DESK_DIR/outer.conf" "${headless[@]}"
  SWAY_SOCK=$DESK_SWAY_SOCK
  SWAY_WAYLAND=$DESK_SWAY_WAYLAND
  sway_outputs "HEADLESS-1 1920x1080 0 0 1" "HEADLESS-2 800x600 1920 0 1"
  if [ "$DESK_VARIANT" = nested ]; then
    DESK_SWAY_OUTER_SOCK=$SWAY_SOCK
    DESK_SWAY_OUTER_WAYLAND=$SWAY_WAYLAND
    cat >"$DESK_DIR/inner.conf" <<EOF
xwayland disable
output WL-1 position 0 0 scale 1
output WL-2 position 1920 0 scale 1
EOF
    desk_share
    # One output at a time: wlroots 0.18 commits every output again when the outer sway resizes
    # one, also an output still waiting for its first configure, and the outer sway ends the
    # inner one's connection for that protocol error.
    desk_sway_spawn inner "$DESK_DIR/inner.conf" WAYLAND_DISPLAY="$DESK_SWAY_OUTER_WAYLAND" WLR_BACKENDS=wayland \
      WLR_WL_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
    SWAY_SOCK=$DESK_SWAY_SOCK
    SWAY_WAYLAND=$DESK_SWAY_WAYLAND
    # Each output takes the size of the outer output its window fills.
    desk_sway_wait_layout "$SWAY_SOCK" "WL-1 1920x1080 0 0"
    swaymsg_ create_output >/dev/null || desk_fail "the inner sway made no second output"
    desk_sway_wait_layout "$SWAY_SOCK" "WL-1 1920x1080 0 0,WL-2 800x600 1920 0"
  elif [ "$DESK_VARIANT" != headless ]; then
    desk_fail "no sway variant $DESK_VARIANT"
  fi
  DESK_ENV+=("WAYLAND_DISPLAY=$SWAY_WAYLAND" "SWAYSOCK=$SWAY_SOCK")
  # A keyboard that stays, as a desktop has one (see sway_keep_keyboard).
  desk_spawn "$DESK_DIR/keyboard.log" wtype -s 3600000 -k F24
  if [ "$DESK_VARIANT" = nested ]; then
    # weston's demo client now and then crashes when its compositor's outputs change; that
    # is no fault of the program's, so it ends quietly.
    desk_spawn "$DESK_DIR/other.log" sh -c 'weston-flower || :'
    DESK_SWAY_OTHER=$DESK_SPAWNED
    sway_wait_window Flower 20 >/dev/null || desk_fail "the other program's window did not open"
    [ "$(sway_output_of Flower)" = WL-1 ] || desk_fail "the other program's window is not on WL-1"
  fi
}

# The other program goes before the sways it draws on: without its compositor it would crash.
desk_stop() {
  [ -n "$DESK_SWAY_OTHER" ] || return 0
  kill -TERM -- "-$DESK_SWAY_OTHER" 2>/dev/null
  local deadline=$((SECONDS + 5))
  while kill -0 -- "-$DESK_SWAY_OTHER" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
}

# desk_sway_monitor OUTPUT: the number of the monitor whose place the output has.
desk_sway_monitor() {
  local rect
  rect=$(swaymsg_ -t get_outputs -r 2>/dev/null \
    | jq -r --arg o "$1" 'first(.[] | select(.name == $o) | "\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height)")')
  [ -n "$rect" ] || { echo -; return; }
  # shellcheck disable=SC2086
  desk_monitor_at $rect
}

desk_window() {
  local node monitor
  node=$(sway_window_json "$1")
  [ -n "$node" ] && [ "$node" != null ] || return 1
  monitor=$(desk_sway_monitor "$(sway_output_of "$1")")
  jq -r --arg monitor "$monitor" \
    '"\($monitor) \(.fullscreen_mode) \(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)"' \
    <<<"$node"
}

desk_focused() {
  swaymsg_ -t get_tree -r 2>/dev/null \
    | jq -r 'first(recurse(.nodes[]?, .floating_nodes[]?) | select(.focused == true) | .name) // ""'
}

desk_key() { sway_key "$@"; }

desk_type() { sway_type "$1"; }

# What the monitor shows: the outer sway's output when nested, whose windows are the inner
# outputs.
desk_shot() {
  local display=$SWAY_WAYLAND
  [ "$DESK_VARIANT" = nested ] && display=$DESK_SWAY_OUTER_WAYLAND
  desk_run env WAYLAND_DISPLAY="$display" timeout 10 grim -t png -o "HEADLESS-$1" - >"$2" 2>/dev/null
}

# headless: a third output, since none can be taken away. nested: the inner sway makes an
# output again, a new window of the outer sway, which puts it where monitor 2 was.
desk_plug() {
  local layout
  layout=$(desk_sway_layout "$SWAY_SOCK")
  swaymsg_ create_output >/dev/null || return 1
  if [ "$DESK_VARIANT" = headless ]; then
    swaymsg_ output HEADLESS-3 mode 1024x768 position 2720 0 scale 1 >/dev/null || return 1
    desk_sway_wait_layout "$SWAY_SOCK" "$layout,HEADLESS-3 1024x768 2720 0" >&2
    echo 3
  else
    desk_sway_wait_layout "$SWAY_SOCK" "$layout,WL-3 800x600 1920 0" >&2
    echo 2
  fi
}

desk_unplug() {
  [ "$DESK_VARIANT" = nested ] && [ "$1" = 2 ] || return 2
  sway_window_json Flower | grep -q . || desk_note "the other program's window has gone before the unplug"
  desk_run timeout 10 swaymsg -s "$DESK_SWAY_OUTER_SOCK" '[app_id="^wlroots$" title="WL-2$"] kill' >/dev/null || return 1
  desk_sway_wait_layout "$SWAY_SOCK" "WL-1 1920x1080 0 0"
}
