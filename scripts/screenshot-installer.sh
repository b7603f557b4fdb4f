#!/usr/bin/env bash
# Takes the README's picture of the installer's welcome page: the setup program started without
# /S, as a person starts it, under Wine on a virtual X display, inside a private network namespace.
#   bash scripts/screenshot-installer.sh [OUTPUT-DIR]    default docs/
# Writes OUTPUT-DIR/windows-installer-welcome.png. Needs the Windows build with its installer
# (scripts/windows.sh build), Xvfb, xdotool and ImageMagick's `import`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QNF_WINDOWS_BUILD_DIR:-"$root/build-windows"}
source "$root/scripts/wine-shots.sh"
setup=$(find "$dir" -maxdepth 1 -name 'WiFiUpdate-*-setup.exe' -print -quit)

if [ "${1:-}" != --in-netns ]; then
  out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
  check_shot_needs "${setup:-$dir/WiFiUpdate-<version>-setup.exe}"
  exec "$root/scripts/in-netns.sh" bash "$0" --in-netns "$out"
fi
out=$2
work="$WINEPREFIX/installer"

start_display "$work"
# Wine's own frames and captions, as no window manager runs; and a Windows the installer takes,
# where a new prefix plays Windows 7.
fresh_wine 96 N
"$wine" winecfg /v win10

"$wine" "$setup" >"$work/setup.log" 2>&1 &
app_pid=$!
wid=$(visible_window "Setup$")
[ -n "$wid" ] || { echo "the installer's window did not show" >&2; exit 1; }
# Let the page and its picture paint.
sleep 2
shot="$out/windows-installer-welcome.png"
import -window "$wid" "$shot"
echo "$shot ($(identify -format '%wx%h' "$shot"))"
