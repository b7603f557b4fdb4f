#!/usr/bin/env bash
# Takes the pictures of the Windows window in the middle of an update and once the controller is
# back after its power cycle: the real WiFiUpdate.exe under Wine on a virtual X display, against
# controller-sim.exe on 127.0.0.1, inside a private network namespace; the update at 96 DPI and
# at 144 and 192 DPI, the confirmed update at 96 DPI.
#   bash scripts/screenshot-windows.sh [--high-contrast|--languages] [OUTPUT-DIR] [PERCENT]
#                                                                 default docs/, 40
# Writes OUTPUT-DIR/windows-window-updating.png, windows-window-updating-144dpi.png,
# windows-window-200.png (192 DPI) and windows-window-confirmed.png. With --high-contrast, in a
# high-contrast colour scheme instead: windows-window-high-contrast.png after an update and
# windows-window-high-contrast-failed.png after a failed one, with its box. With --languages, the
# update at 96 DPI on a German and on a Chinese Windows instead: windows-window-de.png and
# windows-window-zh_CN.png. Needs the Windows
# build (scripts/windows.sh build), Xvfb, xdotool and ImageMagick's `import`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QNF_WINDOWS_BUILD_DIR:-"$root/build-windows"}
source "$root/scripts/wine-shots.sh"

if [ "${1:-}" != --in-netns ]; then
  mode=normal
  [ "${1:-}" != --high-contrast ] || { mode=high-contrast && shift; }
  [ "${1:-}" != --languages ] || { mode=languages && shift; }
  out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
  check_shot_needs
  exec "$root/scripts/in-netns.sh" bash "$0" --in-netns "$out" "${2:-40}" "$mode"
fi
out=$2
percent=$3
mode=$4
# The high-contrast scheme stays in a prefix of its own, out of the other pictures.
[ "$mode" != high-contrast ] || export WINEPREFIX="$WINEPREFIX-high-contrast"
work="$WINEPREFIX/shots"

# The data is never 0xFF, so all 208 blocks from 0xC00 on are sent; each answered 100 ms late,
# the update takes some 20 s, long enough to catch it at any percentage.
readonly blocks=208
# The Update button in the window's design (client pixels at 96 DPI): its centre.
readonly update_x=$((152 + 75 / 2)) update_y=$((217 + 25 / 2))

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

# A colour scheme after Windows' "High Contrast Black", as Windows keeps it: white text on black,
# the selection in cyan, disabled text in green, edges in white and grey.
readonly high_contrast_black=(
  Background='0 0 0' Window='0 0 0' WindowText='255 255 255' WindowFrame='255 255 255'
  ButtonFace='0 0 0' ButtonText='255 255 255' ButtonAlternateFace='0 0 0'
  ButtonHilight='255 255 255' ButtonLight='255 255 255' ButtonShadow='128 128 128'
  ButtonDkShadow='255 255 255' Hilight='26 235 255' HilightText='0 0 0' HotTrackingColor='255 255 0'
  GrayText='63 242 63' Menu='0 0 0' MenuText='255 255 255' MenuBar='0 0 0'
  MenuHilight='26 235 255' InfoWindow='0 0 0' InfoText='255 255 255' AppWorkspace='0 0 0'
  ActiveTitle='128 0 128' GradientActiveTitle='128 0 128' TitleText='255 255 255'
  InactiveTitle='0 128 0' GradientInactiveTitle='0 128 0' InactiveTitleText='255 255 255'
  ActiveBorder='255 255 255' InactiveBorder='255 255 255')

# high_contrast_wine: a new Wine server at 96 DPI whose programs start in that scheme, as Wine
# reads the colours when a program starts; no system flag, which Wine does not keep. Without
# visual styles, as Windows turns them off in high contrast: the controls are drawn in the
# scheme's colours rather than the style's.
high_contrast_wine() {
  fresh_wine 96 N
  local colour
  for colour in "${high_contrast_black[@]}"; do
    win reg add 'HKCU\Control Panel\Colors' /v "${colour%%=*}" /t REG_SZ /d "${colour#*=}" /f \
      >/dev/null
  done
  win reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive \
    /t REG_SZ /d 0 /f >/dev/null
  # Read afresh by the programs of a new server, the desktop's too.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
}

# shoot_high_contrast OUTPUT [FAULT]: the window once its update has ended, or with FAULT once
# its failure box shows, the box moved below the window and both in the picture.
shoot_high_contrast() {
  local output=$1 fault=${2:-} log="$work/sim-high-contrast${2:+-failed}.log"
  high_contrast_wine
  window_opens_with_image
  start_simulator "$log" "${model_0b_args[@]}" ${fault:+--fault "$fault"}
  start_window "$work/window-high-contrast${fault:+-failed}.log"
  xdotool windowfocus --sync "$wid" key alt+u
  if [ -z "$fault" ]; then
    for _ in $(seq 900); do
      (($(grep -c '^ *[0-9.]* block ' "$log" || true) >= blocks)) && break
      sleep 0.1
    done
    (($(grep -c '^ *[0-9.]* block ' "$log" || true) >= blocks)) ||
      { echo "the update did not end:" >&2; tail "$log" >&2; return 1; }
    # The outcome shown, and the row below it ticking.
    sleep 2
    import -window "$wid" "$output"
  else
    # Set by getwindowgeometry --shell.
    local box WINDOW X Y WIDTH HEIGHT SCREEN
    box=$(visible_window "^Error$")
    [ -n "$box" ] || { echo "no failure box showed" >&2; tail "$log" >&2; return 1; }
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool windowmove --sync "$box" "$X" $((Y + HEIGHT + 8))
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$box")"
    local right=$((X + WIDTH)) bottom=$((Y + HEIGHT))
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    ((WIDTH > right - X)) || WIDTH=$((right - X))
    import -window root -crop "${WIDTH}x$((bottom - Y))+$X+$Y" +repage "$output"
  fi
  echo "$output (96 DPI, high contrast, $(identify -format '%wx%h' "$output"))"
  kill -KILL "$app_pid" "$sim_pid" 2>/dev/null || true
  wait "$app_pid" "$sim_pid" 2>/dev/null || true
  app_pid="" sim_pid=""
}

start_display "$work"
if [ "$mode" = high-contrast ]; then
  shoot_high_contrast "$out/windows-window-high-contrast.png"
  shoot_high_contrast "$out/windows-window-high-contrast-failed.png" block:3:wrong-checksum
  exit 0
fi

if [ "$mode" = languages ]; then
  # The window takes the language of the Windows it runs on, which Wine takes from the locale.
  LC_ALL=de_DE.UTF-8 shoot 96 "$out/windows-window-de.png"
  LC_ALL=zh_CN.UTF-8 shoot 96 "$out/windows-window-zh_CN.png"
  exit 0
fi

shoot 96 "$out/windows-window-updating.png"
shoot 144 "$out/windows-window-updating-144dpi.png"
shoot 192 "$out/windows-window-200.png"
shoot_confirmed "$out/windows-window-confirmed.png"
