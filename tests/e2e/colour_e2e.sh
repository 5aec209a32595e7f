#!/usr/bin/env bash
# The show in the monitor's colours: on Xvfb with two monitors, the root window's _ICC_PROFILE
# names ProPhoto for the first and _ICC_PROFILE_1 Display P3 for the second (the convention of
# ICC profiles in X). An untagged (sRGB) picture on the first monitor is on screen as Little
# CMS, through Pillow, converts its colour to ProPhoto; moved to the second monitor, to
# Display P3.
#   colour_e2e.sh TAVIMO_BINARY OUTPUT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/harness.bash"

tavimo=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT
fixtures="$here/../data/picture/make-colour-fixtures.py"

mkdir -p "$work/Bilder"
convert -size 640x480 xc:'#C83C28' "$work/Bilder/ziegel.png"

e2e_start_display 2720 1080
e2e_split_monitors || e2e_fail "xrandr cannot split the screen into two monitors"

# Sets the two properties and prints the picture's colour converted to each monitor's.
expected=$(/usr/bin/python3 - "$fixtures" <<'PY'
import importlib.util, io, sys
import xcffib, xcffib.xproto
from PIL import Image, ImageCms
spec = importlib.util.spec_from_file_location("fixtures", sys.argv[1])
fx = importlib.util.module_from_spec(spec)
spec.loader.exec_module(fx)
x = xcffib.connect()
root = x.get_setup().roots[0].root
for name, profile in ((b"_ICC_PROFILE", fx.PROPHOTO), (b"_ICC_PROFILE_1", fx.DISPLAY_P3)):
    atom = x.core.InternAtom(False, len(name), name).reply().atom
    # Checked: unchecked requests may still be unsent when the connection closes.
    x.core.ChangePropertyChecked(xcffib.xproto.PropMode.Replace, root, atom, xcffib.xproto.Atom.CARDINAL, 8,
                                 len(profile), profile).check()
x.disconnect()
for profile in (fx.PROPHOTO, fx.DISPLAY_P3):
    monitor = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    pixel = ImageCms.profileToProfile(Image.new("RGB", (1, 1), (0xC8, 0x3C, 0x28)), fx.SRGB, monitor,
                                      renderingIntent=ImageCms.Intent.PERCEPTUAL).getpixel((0, 0))
    print("%d %d %d" % pixel, end=" ")
PY
) || e2e_fail "cannot set the monitors' profiles"
read -r want_r want_g want_b want2_r want2_g want2_b <<<"$expected"

e2e_launch "$tavimo" "$work"
dialog=$(e2e_wait_window Startauswahl 30) || e2e_fail "the options window did not appear"
e2e_focus "$dialog"
xdotool key space
chooser=$(e2e_wait_window Bilderverzeichnis 20) || e2e_fail "the folder chooser did not appear"
e2e_focus "$chooser"
sleep 0.3
xdotool type --delay 20 "$work/Bilder/"
xdotool key Return
e2e_wait_gone Bilderverzeichnis 20 || { xdotool key Return; e2e_wait_gone Bilderverzeichnis 10; } \
  || e2e_fail "the folder chooser did not close"
e2e_focus "$dialog"
xdotool key Return
e2e_wait_gone Startauswahl 20 || e2e_fail "Return did not start the show"

close() { local d=$(($1 - $2)); [ ${d#-} -le 1 ]; }
# check_pixel SHOT X Y R G B MONITOR
check_pixel() {
  local colour r g b
  colour=$(e2e_pixel "$1" "$2" "$3")
  r=$((16#${colour:0:2})) g=$((16#${colour:2:2})) b=$((16#${colour:4:2}))
  if ! close $r "$4" || ! close $g "$5" || ! close $b "$6"; then
    e2e_fail "on the $7 monitor the picture shows as $r $g $b, not as $4 $5 $6 (200 60 40 unconverted)"
  fi
  echo "the $7 monitor shows $r $g $b"
}

# The picture is centred on the 1920 × 1080 monitor: its middle is the screen's.
e2e_wait_pixel 960 540 000000 20 not >/dev/null || e2e_fail "the picture did not appear"
sleep 0.5
e2e_shot "$out/e2e-colour-first.png"
check_pixel "$out/e2e-colour-first.png" 960 540 "$want_r" "$want_g" "$want_b" first

# Return brings the options back; the second monitor is chosen and the show moves there.
xdotool key Return
dialog=$(e2e_wait_window Startauswahl 20) || e2e_fail "Return did not reopen the options"
sleep 0.3
e2e_focus "$dialog"
xdotool key Tab Tab Down
sleep 0.3
xdotool key Return
e2e_wait_gone Startauswahl 20 || e2e_fail "Return did not restart the show"
e2e_wait_pixel 2320 300 000000 20 not >/dev/null || e2e_fail "the show did not move to the second monitor"
sleep 0.5
e2e_shot "$out/e2e-colour-second.png"
check_pixel "$out/e2e-colour-second.png" 2320 300 "$want2_r" "$want2_g" "$want2_b" second
echo "PASS: the picture shows in each monitor's colours"
