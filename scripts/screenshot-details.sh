#!/usr/bin/env bash
# Takes the README's pictures of a failure box with its details open, in both windows: the update
# fails on a checksum the simulated controller reports wrong, and the box's details are opened as
# a person opens them. Each window runs on a virtual X display of its own, inside a private
# network namespace, against controller-sim on 127.0.0.1.
#   bash scripts/screenshot-details.sh [OUTPUT-DIR]    default docs/
# Writes OUTPUT-DIR/qt-box-details.png (the Qt window, from QNF_BUILD_DIR, default build/, target
# box-screenshot) and OUTPUT-DIR/windows-box-details.png (WiFiUpdate.exe under Wine, from
# QNF_WINDOWS_BUILD_DIR, default build-windows/). Needs Xvfb, xdotool and ImageMagick's `import`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QNF_BUILD_DIR:-"$root/build"}
dir=${QNF_WINDOWS_BUILD_DIR:-"$root/build-windows"}
source "$root/scripts/wine-shots.sh"

if [ "${1:-}" != --in-netns ]; then
  out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
  check_shot_needs "$build/tests/qt-window/box-screenshot"
  exec "$root/scripts/in-netns.sh" bash "$0" --in-netns "$out"
fi
out=$2
work="$WINEPREFIX/details"

start_display "$work"

# The Qt window: the program opens the details itself and photographs the box.
QT_QPA_PLATFORM=xcb "$build/tests/qt-window/box-screenshot" "$out/qt-box-details.png"

# The Windows window, its boxes drawn with their captions (Wine's own frames, as no window manager
# runs): Alt+U presses "&Update"; in the box, Tab goes from OK to "See details", Space opens them.
fresh_wine 96 N
image="motor-controller-1.90.QNF"
window_opens_with "$image"
path="$WINEPREFIX/drive_c/Firmware/$image"
# Text that does not repeat within a block, so that the checksums read as checksums do.
printf 'motor controller firmware 1.90 %.0s' $(seq $((image_length / 31 + 1))) >"$path"
truncate -s "$image_length" "$path"
printf '\x0B' | dd of="$path" bs=1 seek="$image_model_at" conv=notrunc status=none

# The boot loader reports a wrong checksum for the third block.
start_simulator "$work/sim.log" "${model_0b_args[@]}" --fault block:3:wrong-checksum
start_window "$work/window.log"
xdotool windowfocus --sync "$wid" key alt+u

box=$(visible_window "^Error$")
[ -n "$box" ] || { echo "no failure box showed" >&2; tail "$work/sim.log" >&2; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$box" key Tab space
# Let the box grow to its details and paint.
sleep 1
import -window "$box" "$out/windows-box-details.png"
echo "$out/windows-box-details.png"
