# Shared by the end-to-end tests and scripts/demo: a private Xvfb with two RandR monitors,
# the program under a clean environment, window waits by polling, screenshots and pixels.

E2E_DISPLAY=""
E2E_XVFB_PID=""
E2E_APP_PID=""

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# e2e_start_display WIDTH HEIGHT: Xvfb with one screen; monitors are set by e2e_split_monitors.
e2e_start_display() {
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${1}x${2}x24" -noreset -nolisten tcp 3>"$fdfile" 2>/dev/null &
  E2E_XVFB_PID=$!
  local tries=0
  while [ ! -s "$fdfile" ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
  E2E_DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  [ "$E2E_DISPLAY" != ":" ] || e2e_fail "Xvfb did not start"
  export DISPLAY=$E2E_DISPLAY
  setxkbmap -layout de 2>/dev/null || true
}

# Primary A 1920 × 1080 at 0,0 and B 800 × 600 right of it.
e2e_split_monitors() {
  xrandr --setmonitor '*A' 1920/508x1080/286+0+0 screen >/dev/null 2>&1 || return 1
  xrandr --setmonitor B 800/211x600/159+1920+0 none >/dev/null 2>&1 || return 1
}

e2e_stop() {
  [ -n "$E2E_APP_PID" ] && kill "$E2E_APP_PID" 2>/dev/null
  [ -n "$E2E_XVFB_PID" ] && kill "$E2E_XVFB_PID" 2>/dev/null
  wait 2>/dev/null || true
  [ ${#E2E_RUNTIME_DIRS[@]} -eq 0 ] || rm -rf "${E2E_RUNTIME_DIRS[@]}"
  E2E_RUNTIME_DIRS=()
}

# e2e_runtime_dir: a fresh private runtime folder in E2E_RUNTIME_DIR, removed by e2e_stop.
# Call it directly, not in $( ), so that the folder is remembered.
E2E_RUNTIME_DIRS=()
e2e_runtime_dir() {
  E2E_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$E2E_RUNTIME_DIR"
  E2E_RUNTIME_DIRS+=("$E2E_RUNTIME_DIR")
}

# e2e_launch BINARY WORKDIR: the program in the background, in WORKDIR, clean environment but
# for the Qt scaling variables that desktop sessions set, which the test may give.
e2e_launch() {
  local runtime name scaling=()
  e2e_runtime_dir
  runtime=$E2E_RUNTIME_DIR
  for name in QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING; do
    [ -n "${!name+set}" ] && scaling+=("$name=${!name}")
  done
  (cd "$2" && exec env -i HOME="$HOME" XDG_RUNTIME_DIR="$runtime" LANG=C.UTF-8 DISPLAY="$DISPLAY" \
      PATH=/usr/bin:/bin "${scaling[@]}" "$1") >/dev/null 2>&1 &
  E2E_APP_PID=$!
}

# e2e_wait_window TITLE [SECONDS]: prints the id of the visible window with exactly that title.
e2e_wait_window() {
  local deadline=$((SECONDS + ${2:-20})) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# e2e_wait_gone TITLE [SECONDS]
e2e_wait_gone() {
  local deadline=$((SECONDS + ${2:-20}))
  while [ $SECONDS -lt $deadline ]; do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

e2e_focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }

e2e_shot() { import -window root "$1"; }

# e2e_pixel FILE X Y: RRGGBB in hex.
e2e_pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }

# e2e_wait_pixel X Y COLOUR [SECONDS] [NOT]: polls screenshots until the pixel is (or, with NOT,
# is no longer) COLOUR. Prints the last colour seen.
e2e_wait_pixel() {
  local deadline=$((SECONDS + ${4:-15})) shot colour
  shot=$(mktemp --suffix=.png)
  while [ $SECONDS -lt $deadline ]; do
    e2e_shot "$shot"
    colour=$(e2e_pixel "$shot" "$1" "$2")
    if [ -z "${5:-}" ] && [ "$colour" = "$3" ]; then echo "$colour"; rm -f "$shot"; return 0; fi
    if [ -n "${5:-}" ] && [ "$colour" != "$3" ]; then echo "$colour"; rm -f "$shot"; return 0; fi
    sleep 0.1
  done
  echo "$colour"
  rm -f "$shot"
  return 1
}

# e2e_wait_exit SECONDS: waits for the program to end and sets E2E_EXIT_CODE to its exit code.
# Call it directly, not in $( ): only this shell, the program's parent, can wait for it.
E2E_EXIT_CODE=""
e2e_wait_exit() {
  local deadline=$((SECONDS + $1))
  while [ $SECONDS -lt $deadline ]; do
    if ! kill -0 "$E2E_APP_PID" 2>/dev/null; then
      wait "$E2E_APP_PID"
      E2E_EXIT_CODE=$?
      E2E_APP_PID=""
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# ---- with or without a window manager, private homes, AT-SPI --------------------------------

E2E_WM=none
E2E_WM_PID=""

# e2e_start_wm: openbox on the display; returns once it manages windows.
e2e_start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  E2E_WM_PID=$!
  local deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ]; do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  return 1
}

# e2e_in_both_desktops SCENARIO WIDTH HEIGHT: runs the shell function SCENARIO on a fresh Xvfb
# without a window manager, then on another under openbox; E2E_WM says which ("none", "openbox").
e2e_in_both_desktops() {
  local wm
  for wm in none openbox; do
    E2E_WM=$wm
    e2e_start_display "$2" "$3"
    if [ "$wm" = openbox ]; then e2e_start_wm || e2e_fail "openbox did not start"; fi
    echo "-- $1, window manager: $wm"
    "$1"
    e2e_stop
    E2E_WM_PID=""
  done
}

# e2e_activate WINDOW: gives the window the keyboard, through the window manager when one runs.
e2e_activate() {
  if [ -n "$E2E_WM_PID" ]; then
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowactivate "$1"
  else
    e2e_focus "$1"
  fi
}

# e2e_launch_with BINARY WORKDIR VAR=VALUE...: as e2e_launch, with these variables added or
# replaced (a private HOME, a session bus). The program's error output goes to $E2E_APP_LOG
# when that is set.
e2e_launch_with() {
  local binary=$1 workdir=$2 runtime
  shift 2
  e2e_runtime_dir
  runtime=$E2E_RUNTIME_DIR
  (cd "$workdir" && exec env -i HOME="$HOME" XDG_RUNTIME_DIR="$runtime" LANG=C.UTF-8 DISPLAY="$DISPLAY" \
      PATH=/usr/bin:/bin "$@" "$binary") >/dev/null 2>"${E2E_APP_LOG:-/dev/null}" &
  E2E_APP_PID=$!
}

# e2e_answer_chooser TITLE PATH: waits for the chooser, types PATH into it and chooses it.
e2e_answer_chooser() {
  local id
  id=$(e2e_wait_window "$1" 30) || return 1
  e2e_activate "$id"
  sleep 0.3
  xdotool type --delay 20 "$2"
  xdotool key Return
  e2e_wait_gone "$1" 20 || { xdotool key Return; e2e_wait_gone "$1" 10; }
}

# e2e_tree_state DIR: every entry below DIR with its kind, mode and size, and every file's
# checksum; two equal outputs mean the folder was left byte for byte as it was.
e2e_tree_state() {
  (cd "$1" && find . -printf '%y %m %s %p -> %l\n' | LC_ALL=C sort \
     && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

# e2e_start_atspi: a private session bus, which starts the accessibility bus on demand; sets
# E2E_SESSION_BUS for the program and e2e_accessibles. The bus and all it started form one
# process group, ended by e2e_stop_atspi.
E2E_SESSION_BUS=""
E2E_BUS_PID=""
e2e_start_atspi() {
  local out runtime
  e2e_runtime_dir
  runtime=$E2E_RUNTIME_DIR
  out=$(env XDG_RUNTIME_DIR="$runtime" dbus-daemon --session --fork --print-address=1 --print-pid=1) || return 1
  E2E_SESSION_BUS=$(echo "$out" | sed -n 1p)
  E2E_BUS_PID=$(echo "$out" | sed -n 2p)
  local deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ]; do
    DBUS_SESSION_BUS_ADDRESS=$E2E_SESSION_BUS dbus-send --session --print-reply --dest=org.a11y.Bus \
      /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

e2e_stop_atspi() {
  [ -n "$E2E_BUS_PID" ] && kill -- "-$E2E_BUS_PID" 2>/dev/null
  E2E_BUS_PID=""
}

# e2e_accessibles: "role<TAB>name<TAB>description" of everything on screen in the program's
# windows, as a screen reader sees it.
e2e_accessibles() {
  DBUS_SESSION_BUS_ADDRESS=$E2E_SESSION_BUS DISPLAY=$DISPLAY \
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/accessibles.py" tavimo
}
