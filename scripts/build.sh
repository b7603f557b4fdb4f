#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
shift || true
generator=()
[ -f "$dir/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
# Line tables are what a crash's backtrace needs; full debug information would add half again to
# the compile time. "-DCMAKE_BUILD_TYPE=Debug" builds for a debugger.
# ccache caches a compile that takes a precompiled header only when told to overlook the macros
# defined before it (none: CMake includes it first) and __DATE__/__TIME__ (used nowhere); without
# that it compiles anew, correctly. Added to what ccache is already set to overlook.
if command -v ccache >/dev/null; then
  sloppiness=$(ccache -k sloppiness 2>/dev/null || true)
  export CCACHE_SLOPPINESS="${sloppiness:+$sloppiness,}pch_defines,time_macros"
fi
cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "$@"
cmake --build "$dir" -j "$(nproc)"
