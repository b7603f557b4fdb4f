#!/usr/bin/env bash
# Takes the pictures of the Windows window in the middle of an update and once the controller is
# back after its power cycle: the real WiFiUpdate.exe under Wine on a virtual X display, against
# controller-sim.exe on 127.0.0.1, inside a private network namespace; the update at 96 DPI and
# at 144 and 192 DPI, the confirmed update at 96 DPI.
#   bash scripts/screenshot-windows.sh [OUTPUT-DIR] [PERCENT]    default docs/, 40
# Writes OUTPUT-DIR/windows-window-updating.png, windows-window-updating-144dpi.png,
# windows-window-200.png (192 DPI) and windows-window-confirmed.png. Needs the Windows build (scripts/windows.sh build), Xvfb, xdotool
# and ImageMagick's `import`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QNF_WINDOWS_BUILD_DIR:-"$root/build-windows"}
source "$root/scripts/wine-shots.sh"

if [ "${1:-}" != --in-netns ]; then
  out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
  check_shot_needs
  exec "$root/scripts/in-netns.sh" bash "$0" --in-netns "$out" "${2:-40}"
fi
out=$2
percent=$3
work="$WINEPREFIX/shots"

# The data is never 0xFF, so all 208 blocks from 0xC00 on are sent; each answered 100 ms late,
# the update takes some 20 s, long enough to catch it at any percentage.
readonly blocks=208
# The Update button in the window's design (client pixels at 96 DPI): its centre.
readonly update_x=$((152 + 75 / 2)) update_y=$((217 + 25 / 2))

start_display "$work"

# The window is to open with an image for model 0x0B whose data is never 0xFF.
window_opens_with_image() {
  local image="motor-controller-1.90.QNF"
  window_opens_with "$image"
  local path="$WINEPREFIX/drive_c/Firmware/$image"
  head -c "$image_length" /dev/zero | tr '\0' '\132' >"$path"
  printf '\x0B' | dd of="$path" bs=1 seek="$image_model_at" conv=notrunc status=none
}

# shoot DPI OUTPUT: one picture of the window at that DPI.
shoot() {
  local dpi=$1 output=$2 sent=0
  fresh_wine "$dpi" Y
  window_opens_with_image

  local log="$work/sim-$dpi.log"
  start_simulator "$log" "${model_0b_args[@]}" --fault block:0:delay:100
  start_window "$work/window-$dpi.log"
  xdotool mousemove --window "$wid" $((update_x * dpi / 96)) $((update_y * dpi / 96)) click 1

  # The simulator logs every block it is sent; the picture is taken once PERCENT of them are in.
  for _ in $(seq 600); do
    sent=$(grep -c '^ *[0-9.]* block ' "$log" || true)
    ((sent * 100 >= percent * blocks)) && break
    sleep 0.1
  done
  ((sent * 100 >= percent * blocks)) ||
    { echo "the update did not get to $percent% at $dpi DPI ($sent blocks):" >&2; tail "$log" >&2; return 1; }
  # Let the new text and the bar paint.
  sleep 0.3
  import -window "$wid" "$output"
  echo "$output ($dpi DPI, $(identify -format '%wx%h' "$output"))"

  kill -KILL "$app_pid" "$sim_pid" 2>/dev/null || true
  wait "$app_pid" "$sim_pid" 2>/dev/null || true
  app_pid="" sim_pid=""
}

# shoot_confirmed OUTPUT: the window once the simulator, turned off and on again after the update,
# has told its new version.
shoot_confirmed() {
  local output=$1
  fresh_wine 96 Y
  window_opens_with_image

  local log="$work/sim-confirmed.log"
  start_simulator "$log" "${model_0b_args[@]}" --power-cycle 500:1500
  start_window "$work/window-confirmed.log"
  xdotool mousemove --window "$wid" "$update_x" "$update_y" click 1
  # The simulator logs the version request that finds it back; the window's row follows.
  for _ in $(seq 900); do
    grep -q ' version .* back ' "$log" && break
    sleep 0.1
  done
  grep -q ' version .* back ' "$log" ||
    { echo "the controller was never asked its version after its power cycle:" >&2; tail "$log" >&2; return 1; }
  sleep 1
  import -window "$wid" "$output"
  echo "$output (96 DPI, confirmed, $(identify -format '%wx%h' "$output"))"

  kill -KILL "$app_pid" "$sim_pid" 2>/dev/null || true
  wait "$app_pid" "$sim_pid" 2>/dev/null || true
  app_pid="" sim_pid=""
}

shoot 96 "$out/windows-window-updating.png"
shoot 144 "$out/windows-window-updating-144dpi.png"
shoot 192 "$out/windows-window-200.png"
shoot_confirmed "$out/windows-window-confirmed.png"
