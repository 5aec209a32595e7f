# Shared by bench/slide-latency and bench/slide-cost: the pictures of the four classes, and a
# show started on a private Xvfb of its own without a window manager. Sourced after
# tests/e2e/lib/harness.bash.

SLIDES_XVFB_PIDS=()
SLIDES_APP_PIDS=()

# slides_make_pictures FOLDER: the pictures, once (a file "done" marks a finished folder). Names
# sort by class and index; the show's path order is the order of the list below.
#   a-24mp-N.jpg   6000 × 4000, b-12mp-N.jpg 4000 × 3000: made as bench/anchors makes its
#                  photo-like pictures (plasma, blur, grain; quality 90, 4:2:0), four of each,
#                  the same picture turned four ways, each with a square of its own colour at
#                  the centre, so that every step changes the centre of the screen.
#   c-jpeg-NN-*.jpg  every JPEG wallpaper of plasma-workspace-wallpapers and mate-backgrounds
#                  whose longer side is at least 1600, the largest of each folder.
#   d-png-NN-*.png   the same for PNG, with desktop-base's as well.
slides_make_pictures() {
  local folder=$1
  [ -f "$folder/done" ] && return 0
  rm -rf "$folder"
  mkdir -p "$folder"
  local recipe seed size name i turn colour width height square
  local turns=("" "-flop" "-flip" "-rotate 180")
  local colours=("#E02020" "#20C040" "#2040E0" "#E0E020")
  for recipe in "a-24mp 6000x4000 24" "b-12mp 4000x3000 12"; do
    read -r name size seed <<<"$recipe"
    width=${size%x*}
    height=${size#*x}
    square="rectangle $((width / 2 - 100)),$((height / 2 - 100)) $((width / 2 + 100)),$((height / 2 + 100))"
    convert -size "$size" -seed "$seed" plasma:fractal -blur 0x1.5 -attenuate 0.4 +noise Gaussian -depth 8 \
      "$folder/photo.ppm"
    for i in 0 1 2 3; do
      turn=${turns[$i]}
      colour=${colours[$i]}
      # shellcheck disable=SC2086  # the turn is zero or more words
      convert "$folder/photo.ppm" $turn -fill "$colour" -draw "$square" \
        -quality 90 -sampling-factor 2x2 -interlace none "$folder/$name-$((i + 1)).jpg"
    done
  done
  rm -f "$folder/photo.ppm"
  slides_copy_wallpapers "$folder" c-jpeg jpg /usr/share/wallpapers /usr/share/backgrounds/mate
  slides_copy_wallpapers "$folder" d-png png /usr/share/wallpapers /usr/share/backgrounds/mate /usr/share/desktop-base
  touch "$folder/done"
}

# slides_copy_wallpapers FOLDER PREFIX EXTENSION DIR...: per folder below the DIRs, its largest
# picture file (symbolic links skipped) whose longer side is 1600 or more.
slides_copy_wallpapers() {
  local folder=$1 prefix=$2 extension=$3 index=0 path name
  shift 3
  while read -r path; do
    index=$((index + 1))
    name=$(echo "${path#/usr/share/}" | tr '/' '_')
    cp "$path" "$folder/$(printf '%s-%02d' "$prefix" "$index")-$name"
  done < <(find "$@" -type f -iname "*.$extension" 2>/dev/null | LC_ALL=C sort | while read -r path; do
             identify -format "%w %h $path\n" "$path" 2>/dev/null | head -n1
           done | awk '$1 >= 1600 || $2 >= 1600 {
             d = $3; sub(/\/[^\/]*$/, "", d)
             if ($1 * $2 > best[d]) { best[d] = $1 * $2; file[d] = $3 }
           } END { for (d in file) print file[d] }' | LC_ALL=C sort)
}

# slides_list FOLDER: the pictures' names in the show's order, one a line.
slides_list() { (cd "$1" && ls -1 -- *.jpg *.png 2>/dev/null | LC_ALL=C sort); }

# slides_start_show BINARY FOLDER SECONDS [WRAPPER...]: a 1920 × 1080 Xvfb of its own, no window
# manager, with the program (run through WRAPPER when given) showing FOLDER in sorted order
# without automatic advance: the first slide is on screen and the show window has the keyboard.
# DISPLAY is left set to that Xvfb; SECONDS bounds each wait.
slides_start_show() {
  local binary=$1 folder=$2 wait=$3 dialog show
  shift 3
  e2e_start_display 1920 1080
  SLIDES_XVFB_PIDS+=("$E2E_XVFB_PID")
  E2E_XVFB_PID=""
  e2e_runtime_dir
  (cd / && exec env -i HOME="$HOME" XDG_RUNTIME_DIR="$E2E_RUNTIME_DIR" LANG=C.UTF-8 DISPLAY="$DISPLAY" \
      PATH=/usr/bin:/bin "$@" "$binary") >/dev/null 2>&1 &
  SLIDES_APP_PIDS+=("$!")
  dialog=$(e2e_wait_window Startauswahl "$wait") || { echo "no options window" >&2; return 1; }
  e2e_focus "$dialog"
  xdotool key space
  e2e_answer_chooser Bilderverzeichnis "$folder/" || { echo "no folder chooser" >&2; return 1; }
  e2e_focus "$dialog"
  xdotool key Tab Tab Tab space Tab space Return  # sorted order, no automatic advance, start
  e2e_wait_gone Startauswahl "$wait" || { echo "the show did not start" >&2; return 1; }
  show=$(e2e_wait_window Tavimo "$wait") || { echo "no show window" >&2; return 1; }
  e2e_wait_pixel 960 540 000000 "$wait" not >/dev/null || { echo "no first slide" >&2; return 1; }
  e2e_focus "$show"
}

# slides_stop: ends every program and Xvfb that slides_start_show started.
slides_stop() {
  local pid
  for pid in "${SLIDES_APP_PIDS[@]}" "${SLIDES_XVFB_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${SLIDES_APP_PIDS[@]}" "${SLIDES_XVFB_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  SLIDES_APP_PIDS=()
  SLIDES_XVFB_PIDS=()
  e2e_stop
}
