# Shared by the Wayland end-to-end tests: a headless sway with two outputs, the program started
# as a desktop starts it, windows found in sway's tree, keys typed with wtype, screenshots of one
# output with grim. sway refuses to run as root, so as root (CI) sway, the program and every
# client run as the unprivileged user nobody, in a private session folder that user can read.
# Every wait polls with a deadline; sway_stop leaves nothing running.

SWAY_DIR=""      # world-readable: the binary, the pictures, the config, the user's HOME
SWAY_RUNTIME=""  # XDG_RUNTIME_DIR of the session: 0700, owned by the user
SWAY_PID=""
SWAY_WAYLAND=""
SWAY_SOCK=""
SWAY_X11=""      # DISPLAY of XWayland, when sway_start was asked for it
SWAY_APP_PID=""
SWAY_KEYBOARD_PID=""
SWAY_EXIT_CODE=""
SWAY_AS_USER=()

sway_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# sway_prepare: the session folder; afterwards files put in it with sway_share are readable.
sway_prepare() {
  SWAY_DIR=$(mktemp -d /tmp/tavimo-sway.XXXXXX) || sway_fail "no temporary folder"
  chmod 755 "$SWAY_DIR"
  mkdir -p "$SWAY_DIR/home" "$SWAY_DIR/runtime"
  SWAY_RUNTIME="$SWAY_DIR/runtime"
  if [ "$(id -u)" = 0 ]; then
    SWAY_AS_USER=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
    chown nobody:nogroup "$SWAY_DIR/home" "$SWAY_RUNTIME"
  fi
  chmod 700 "$SWAY_RUNTIME"
}

# sway_share: makes everything below the session folder readable by the user (not writable).
sway_share() {
  chmod -R a+rX "$SWAY_DIR"
  chmod 700 "$SWAY_RUNTIME"
}

# sway_run [VAR=VALUE…] COMMAND…: as the user, in a clean environment of the session.
sway_run() {
  "${SWAY_AS_USER[@]}" env -i HOME="$SWAY_DIR/home" XDG_RUNTIME_DIR="$SWAY_RUNTIME" LANG=C.UTF-8 \
    PATH=/usr/bin:/bin ${SWAY_WAYLAND:+WAYLAND_DISPLAY="$SWAY_WAYLAND"} ${SWAY_SOCK:+SWAYSOCK="$SWAY_SOCK"} "$@"
}

swaymsg_() { sway_run timeout 10 swaymsg "$@"; }

# sway_need_shm: without a GPU, wlroots draws each headless output into buffers it makes with
# shm_open, in /dev/shm; when the user cannot write there, sway refuses every mode ("Failed to
# allocate buffer") and the outputs keep the backend's default size. A real machine always has
# it; a chroot whose /dev is bound without its submounts has the bare, root-only folder.
sway_need_shm() {
  sway_run sh -c 'test -d /dev/shm && test -w /dev/shm' \
    || sway_fail "the user cannot write /dev/shm, where sway makes the outputs' buffers"
}

# sway_start [xwayland]: sway with HEADLESS-1; XWayland only when asked.
sway_start() {
  local xwayland=disable
  [ "${1:-}" = xwayland ] && xwayland=enable
  cat >"$SWAY_DIR/sway.conf" <<EOF
xwayland $xwayland
output HEADLESS-1 mode 1920x1080 position 0 0 scale 1
EOF
  sway_share
  sway_need_shm
  # XWayland's sockets go to /tmp/.X11-unix; made by the unprivileged user, it would belong to it.
  if [ "$xwayland" = enable ] && [ ! -d /tmp/.X11-unix ] && [ "$(id -u)" = 0 ]; then
    mkdir -m 1777 /tmp/.X11-unix
  fi
  # exec: the job's id is sway's own, so that sway_stop can end it.
  (exec "${SWAY_AS_USER[@]}" env -i HOME="$SWAY_DIR/home" XDG_RUNTIME_DIR="$SWAY_RUNTIME" LANG=C.UTF-8 \
    PATH=/usr/bin:/bin WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$SWAY_DIR/sway.conf") >"$SWAY_DIR/sway.log" 2>&1 &
  SWAY_PID=$!
  local deadline=$((SECONDS + 30)) sock wayland
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$SWAY_PID" 2>/dev/null || { cat "$SWAY_DIR/sway.log" >&2; sway_fail "sway ended at start"; }
    sock=$(ls "$SWAY_RUNTIME"/sway-ipc.*.sock 2>/dev/null | head -n1)
    wayland=$(cd "$SWAY_RUNTIME" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n1)
    if [ -n "$sock" ] && [ -n "$wayland" ]; then
      SWAY_SOCK=$sock
      SWAY_WAYLAND=$wayland
      swaymsg_ -t get_version >/dev/null 2>&1 && break
    fi
    sleep 0.1
  done
  [ -n "$SWAY_SOCK" ] || sway_fail "sway did not start"
  if [ "$xwayland" = enable ]; then
    # sway tells its children where XWayland listens.
    swaymsg_ exec "echo \$DISPLAY >$SWAY_RUNTIME/display" >/dev/null
    deadline=$((SECONDS + 20))
    while [ $SECONDS -lt $deadline ] && [ ! -s "$SWAY_RUNTIME/display" ]; do sleep 0.1; done
    SWAY_X11=$(cat "$SWAY_RUNTIME/display" 2>/dev/null)
    [ -n "$SWAY_X11" ] || sway_fail "XWayland did not start"
  fi
}

# sway_outputs "NAME MODE X Y SCALE" …: creates outputs up to the number given and sets each.
sway_outputs() {
  local wanted=$# have setting name mode x y scale
  have=$(swaymsg_ -t get_outputs -r | jq length)
  while [ "$have" -lt "$wanted" ]; do
    swaymsg_ create_output >/dev/null || sway_fail "no further output"
    have=$((have + 1))
  done
  for setting in "$@"; do
    read -r name mode x y scale <<<"$setting"
    swaymsg_ output "$name" mode "$mode" position "$x" "$y" scale "$scale" >/dev/null \
      || sway_fail "output $name not set"
  done
  # The outputs settle before the program starts, so that it sees their final layout.
  local deadline=$((SECONDS + 10)) outputs=""
  while [ $SECONDS -lt $deadline ]; do
    outputs=$(swaymsg_ -t get_outputs -r)
    sway_layout_is "$outputs" "$@" && return 0
    sleep 0.1
  done
  sway_fail "outputs are $(jq -r "$SWAY_LAYOUT" <<<"$outputs" | paste -sd,), not $(printf '%s\n' "$@" | paste -sd,)"
}

# "NAME WxH X Y SCALE" of each output in sway's answer to get_outputs.
SWAY_LAYOUT='.[] | "\(.name) \(.current_mode.width)x\(.current_mode.height) \(.rect.x) \(.rect.y) \(.scale)"'

# sway_layout_is OUTPUTS "NAME MODE X Y SCALE" …: whether get_outputs' answer shows exactly these
# outputs, in this order. The numbers are compared as numbers: jq 1.7 writes a scale of 1 as
# sway sends it, 1.0, where jq 1.6 writes 1.
sway_layout_is() {
  local outputs=$1
  shift
  # jq 1.6 -e succeeds on no input at all.
  [ -n "$outputs" ] && jq -e --arg wanted "$(printf '%s\n' "$@")" '
    [$wanted | splits("\n") | select(. != "") | split(" ")
      | {name: .[0], mode: .[1], x: (.[2] | tonumber), y: (.[3] | tonumber), scale: (.[4] | tonumber)}]
    == [.[] | {name, mode: "\(.current_mode.width)x\(.current_mode.height)", x: .rect.x, y: .rect.y, scale}]' \
    <<<"$outputs" >/dev/null 2>&1
}

# sway_launch BINARY WORKDIR wayland|x11 [VAR=VALUE…]: the program in the background as a
# desktop starts it: with WAYLAND_DISPLAY only, or with DISPLAY only (through XWayland).
sway_launch() {
  local binary=$1 workdir=$2 display
  display=WAYLAND_DISPLAY=$SWAY_WAYLAND
  [ "$3" = x11 ] && display=DISPLAY=$SWAY_X11
  shift 3
  (cd "$workdir" && exec "${SWAY_AS_USER[@]}" env -i HOME="$SWAY_DIR/home" XDG_RUNTIME_DIR="$SWAY_RUNTIME" \
      LANG=C.UTF-8 PATH=/usr/bin:/bin "$display" "$@" "$binary") >"$SWAY_DIR/app.log" 2>&1 &
  SWAY_APP_PID=$!
}

# sway_window_json TITLE: the tree node of the visible window with exactly that title.
sway_window_json() {
  swaymsg_ -t get_tree -r 2>/dev/null | jq -c --arg t "$1" \
    'first(recurse(.nodes[]?, .floating_nodes[]?) | select(.name == $t and (.pid != null)) | select(.visible == true))' \
    2>/dev/null
}

# sway_output_of TITLE: the output whose workspace holds the window.
sway_output_of() {
  swaymsg_ -t get_tree -r 2>/dev/null | jq -r --arg t "$1" \
    'first(.nodes[] | select(.type == "output") | select([recurse(.nodes[]?, .floating_nodes[]?) | select(.name == $t and .visible == true)] | length > 0) | .name)' \
    2>/dev/null
}

# sway_wait_window TITLE [SECONDS]: prints its tree node once the window is visible.
sway_wait_window() {
  local deadline=$((SECONDS + ${2:-20})) node
  while [ $SECONDS -lt $deadline ]; do
    node=$(sway_window_json "$1")
    if [ -n "$node" ] && [ "$node" != null ]; then echo "$node"; return 0; fi
    sleep 0.1
  done
  return 1
}

# sway_wait_gone TITLE [SECONDS]
sway_wait_gone() {
  local deadline=$((SECONDS + ${2:-20})) node
  while [ $SECONDS -lt $deadline ]; do
    node=$(sway_window_json "$1")
    [ -z "$node" ] || [ "$node" = null ] && return 0
    sleep 0.1
  done
  return 1
}

# sway_wait_focused TITLE [SECONDS]: until the window has the keyboard.
sway_wait_focused() {
  local deadline=$((SECONDS + ${2:-20})) focused
  while [ $SECONDS -lt $deadline ]; do
    focused=$(swaymsg_ -t get_tree -r 2>/dev/null | jq -r 'first(recurse(.nodes[]?, .floating_nodes[]?) | select(.focused == true) | .name)' 2>/dev/null)
    [ "$focused" = "$1" ] && return 0
    sleep 0.1
  done
  echo "focused: $focused" >&2
  return 1
}

# sway_keep_keyboard: a keyboard that stays, as a desktop has one. Each wtype brings its own
# virtual keyboard and takes it away again; a seat whose only keyboard comes and goes can lose
# the first keys while the program is still taking the new keyboard in. This one only waits.
sway_keep_keyboard() {
  (exec "${SWAY_AS_USER[@]}" env -i XDG_RUNTIME_DIR="$SWAY_RUNTIME" WAYLAND_DISPLAY="$SWAY_WAYLAND" \
    PATH=/usr/bin:/bin wtype -s 3600000 -k F24) >/dev/null 2>&1 &
  SWAY_KEYBOARD_PID=$!
}

# sway_key KEY…: each key pressed and released, as wtype names them (Return, Escape, Tab, …).
sway_key() {
  local key
  for key in "$@"; do sway_run timeout 10 wtype -k "$key" || return 1; done
}

# sway_type TEXT
sway_type() { sway_run timeout 20 wtype -d 10 "$1"; }

# sway_shot OUTPUT FILE: the output in device pixels.
sway_shot() {
  sway_run timeout 10 grim -t ppm -o "$1" - >"$2"
}

# sway_wait_exit SECONDS: waits for the program to end and sets SWAY_EXIT_CODE to its exit
# code. Call it directly, not in $( ): only this shell, the program's parent, can wait for it.
sway_wait_exit() {
  local deadline=$((SECONDS + $1))
  while [ $SECONDS -lt $deadline ]; do
    if ! kill -0 "$SWAY_APP_PID" 2>/dev/null; then
      wait "$SWAY_APP_PID"
      SWAY_EXIT_CODE=$?
      SWAY_APP_PID=""
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# sway_children_of PID: the ids of the process's children, read from /proc.
sway_children_of() {
  local status
  for status in /proc/[0-9]*/status; do
    grep -qs "^PPid:[[:space:]]*$1\$" "$status" && basename "$(dirname "$status")"
  done
}

# sway_stop: ends the program, sway and sway's children (XWayland), then removes the folder.
sway_stop() {
  local children="" pid deadline
  [ -n "$SWAY_APP_PID" ] && kill "$SWAY_APP_PID" 2>/dev/null
  [ -n "$SWAY_KEYBOARD_PID" ] && kill "$SWAY_KEYBOARD_PID" 2>/dev/null
  if [ -n "$SWAY_PID" ]; then
    children=$(sway_children_of "$SWAY_PID")
    kill "$SWAY_PID" 2>/dev/null
  fi
  deadline=$((SECONDS + 10))
  for pid in $SWAY_APP_PID $SWAY_KEYBOARD_PID $SWAY_PID $children; do
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  [ -n "$SWAY_DIR" ] && rm -rf "$SWAY_DIR"
  return 0
}
