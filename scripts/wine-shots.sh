# What the pictures of the Windows window share: Wine with a prefix of its own in
# build-windows/wine-shots, a virtual X display, the simulator and the window started and waited
# for, and all of it stopped on exit. Sourced by the screenshot scripts after they set `dir` (the
# Windows build folder); run it inside the private network namespace, since Wine's sockets are
# made by its server, in the server's namespace.

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || echo /usr/lib/wine/wineserver64)
export WINEPREFIX="$dir/wine-shots" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
window_exe="$dir/winshell/WiFiUpdate.exe"
sim_exe="$dir/simulator/controller-sim.exe"
# Where the window keeps what the person last entered.
readonly settings='HKCU\Software\Quenlor\WiFiUpdate\Window'
# Profile 0x0B (boot-loader dialect 8, one MCU, 64-byte blocks): 0x4000 bytes, blocks from 0xC00,
# model byte at 0xBFC.
readonly image_length=$((0x4000)) image_model_at=$((0xBFC))
readonly model_0b_args=(--mode bootloader --model 0x0B --loader-type 8 --start-offset 0xC00
  --flash-size 0x4000 --address 127.0.0.1 --port 11880)

# check_shot_needs FILE...: the tools a picture needs and the programs it shows.
check_shot_needs() {
  local missing="" file
  for tool in Xvfb xdotool import; do command -v "$tool" >/dev/null || missing+=" $tool"; done
  [ -z "$missing" ] || { echo "missing:$missing" >&2; exit 1; }
  for file in "$window_exe" "$sim_exe" "$@"; do
    [ -f "$file" ] || { echo "no $file: build it first (scripts/windows.sh build)" >&2; exit 1; }
  done
}

win() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }

xvfb_pid="" sim_pid="" app_pid="" wid=""
stop_all() {
  [ -z "$app_pid" ] || kill -KILL "$app_pid" 2>/dev/null || true
  [ -z "$sim_pid" ] || kill -KILL "$sim_pid" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}

# start_display WORK-DIR: a display of its own (-displayfd picks a number no other X server
# holds), stopped on exit with everything else.
start_display() {
  local work=$1
  trap stop_all EXIT
  mkdir -p "$work"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
}

# fresh_wine DPI MANAGED: a new Wine server, as Wine reads the DPI once per process, the
# desktop's too. MANAGED N has Wine draw the frames and captions itself, as no window manager
# runs; it is set each time, since the pictures share the prefix and it keeps what was set last.
fresh_wine() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  "$wineserver" -p
  # The first start lays out the prefix, which takes a while.
  "$wine" wineboot -u >/dev/null 2>&1 || true
  win reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  win reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d "$2" /f >/dev/null
}

# window_opens_with NAME: the window starts with C:\Firmware\NAME and 127.0.0.1, directly; the
# image itself is for the caller to write, at $WINEPREFIX/drive_c/Firmware/NAME.
window_opens_with() {
  mkdir -p "$WINEPREFIX/drive_c/Firmware"
  win reg add "$settings" /v Address /t REG_SZ /d 127.0.0.1 /f >/dev/null
  win reg add "$settings" /v UsingDongle /t REG_SZ /d false /f >/dev/null
  win reg add "$settings" /v Image /t REG_SZ /d "C:\\Firmware\\$1" /f >/dev/null
}

# start_simulator LOG ARGUMENT...: controller-sim.exe, waited for until it listens.
start_simulator() {
  local log=$1
  shift
  "$wine" "$sim_exe" "$@" >"$log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 300); do grep -q "listening on" "$log" && break; sleep 0.1; done
  grep -q "listening on" "$log" || { echo "controller-sim did not start:" >&2; cat "$log" >&2; return 1; }
}

# visible_window TITLE-PATTERN: the X id of the first visible window whose title matches, waited
# for up to 30 s; nothing when none showed.
visible_window() {
  local found=""
  for _ in $(seq 300); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
    [ -n "$found" ] && break
    sleep 0.1
  done
  echo "$found"
}

# start_window LOG: WiFiUpdate.exe, waited for until its window shows and has painted; sets wid.
start_window() {
  "$wine" "$window_exe" >"$1" 2>&1 &
  app_pid=$!
  wid=$(visible_window "Quenlor - WiFi")
  [ -n "$wid" ] || { echo "the window did not show" >&2; return 1; }
  sleep 2
}
