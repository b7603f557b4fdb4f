#!/usr/bin/env bash
# Installs what is missing, builds the tool and takes the README's picture of the window in the
# middle of an update: the real window on a virtual X display, against the simulated controller
# on loopback, inside a private network namespace.
#   bash scripts/screenshot.sh [OUTPUT.png] [PERCENT]    default docs/window-updating.png, 40
#   bash scripts/screenshot.sh OUTPUT.png confirmed      once the controller is back after its
#                                                        power cycle (docs/window-confirmed.png)
#   bash scripts/screenshot.sh OUTPUT.png idle      as it opens, before any command
#   bash scripts/screenshot.sh OUTPUT.png done|failed [high-contrast]
#                                   once the update has ended, or with its failure box below the
#                                   window; in a high-contrast palette (docs/window-high-contrast*.png)
# The window speaks the environment's language: LANG=de_DE.UTF-8 for docs/window-de.png,
# LANG=zh_CN.UTF-8 for docs/window-zh_CN.png.
# QNF_SHOT_SCREEN=WxH sets the virtual screen's size (510x261, the window's); with QT_SCALE_FACTOR=2
# and 1020x522 the window is shown at 200 % (docs/window-200.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/docs/window-updating.png"}
percent=${2:-40}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DQNF_BUILD_TESTS=ON >/dev/null
mkdir -p "$(dirname "$out")"

shoot() {
  local display=:97 status=0
  # The screen is the window's size: with no window manager the window sits at its top left.
  Xvfb "$display" -screen 0 "${QNF_SHOT_SCREEN:-510x261}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X97 ] && break; sleep 0.1; done
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$root/build/tests/screenshot/window-screenshot" "$@" ||
    status=$?
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  return "$status"
}
export -f shoot
export root
"$root/scripts/in-netns.sh" bash -c 'shoot "$@"' bash "$out" "$percent" "${@:3}"
