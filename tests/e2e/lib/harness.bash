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
}

# e2e_launch BINARY WORKDIR: the program in the background, in WORKDIR, clean environment but
# for the Qt scaling variables that desktop sessions set, which the test may give.
e2e_launch() {
  local runtime name scaling=()
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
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
