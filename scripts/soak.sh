#!/usr/bin/env bash
# Installs what is missing, builds the soak program and makes many consecutive updates of a small
# profile through one window that stays open, inside a private network namespace with only
# loopback up. Prints the open descriptors, threads and resident memory before, after the warm-up
# and at the end; fails when an update fails or any of them grew after the warm-up (memory: by
# more than 1 MiB).
#   scripts/soak.sh [updates]     default: 200 updates, about five minutes
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QNF_SOAK_BUILD_DIR:-"$root/build"}
"$root/scripts/install-deps.sh"
generator=()
[ -f "$dir/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQNF_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target update_soak >/dev/null

export QT_QPA_PLATFORM=offscreen
exec "$root/scripts/in-netns.sh" "$dir/tests/soak/update_soak" "${1:-200}"
