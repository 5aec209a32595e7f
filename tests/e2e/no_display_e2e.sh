#!/usr/bin/env bash
# Without a reachable display the program says so and still ends with exit code 0.
#   no_display_e2e.sh TAVIMO_BINARY OUTPUT_DIR
set -uo pipefail
tavimo=$1
for display in "" ":97"; do
  output=$(env -i HOME="$HOME" LANG=C.UTF-8 DISPLAY="$display" timeout 20 "$tavimo" 2>&1)
  code=$?
  [ "$code" = 0 ] || { echo "FAIL: DISPLAY='$display' gave exit code $code: $output" >&2; exit 1; }
  [ -n "$output" ] || { echo "FAIL: DISPLAY='$display' ended without a word" >&2; exit 1; }
done
echo "no display: passed"
