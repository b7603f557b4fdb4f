#!/usr/bin/env bash
# Takes the README's picture of the installer's welcome page: the setup program started without
# /S, as a person starts it, under Wine on a virtual X display, inside a private network namespace.
#   bash scripts/screenshot-installer.sh [--language CODE] [OUTPUT-DIR]    default docs/
# Writes OUTPUT-DIR/windows-installer-welcome.png; with --language, on a Windows in that language
# (de, fr, es, zh_CN; its locale generated), OUTPUT-DIR/windows-installer-welcome-CODE.png. Needs
# the Windows build with its installer
# (scripts/windows.sh build), Xvfb, xdotool and ImageMagick's `import`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QNF_WINDOWS_BUILD_DIR:-"$root/build-windows"}
source "$root/scripts/wine-shots.sh"
setup=$(find "$dir" -maxdepth 1 -name 'WiFiUpdate-*-setup.exe' -print -quit)

if [ "${1:-}" != --in-netns ]; then
  language=""
  [ "${1:-}" != --language ] || { language=$2 && shift 2; }
  out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
  check_shot_needs "${setup:-$dir/WiFiUpdate-<version>-setup.exe}"
  exec "$root/scripts/in-netns.sh" bash "$0" --in-netns "$out" "$language"
fi
out=$2
language=$3
shot="$out/windows-installer-welcome${language:+-$language}.png"
# The installer takes the language of the Windows it runs on, which Wine takes from the locale:
# de_DE for de, zh_CN for zh_CN.
if [ -n "$language" ]; then
  [[ $language == *_* ]] || language="${language}_${language^^}"
  export LC_ALL="$language.UTF-8"
fi
work="$WINEPREFIX/installer"

start_display "$work"
# Wine's own frames and captions, as no window manager runs; and a Windows the installer takes,
# where a new prefix plays Windows 7.
fresh_wine 96 N
"$wine" winecfg /v win10

"$wine" "$setup" >"$work/setup.log" 2>&1 &
app_pid=$!
# "Quenlor WiFi Update Setup" in English, "Installation von Quenlor WiFi Update" in German.
wid=$(visible_window "Quenlor WiFi Update")
[ -n "$wid" ] || { echo "the installer's window did not show" >&2; exit 1; }
# Let the page and its picture paint.
sleep 2
import -window "$wid" "$shot"
echo "$shot ($(identify -format '%wx%h' "$shot"))"
