#!/usr/bin/env bash
# Installs what is missing, builds the tool with its tests and runs the whole suite inside a
# private network namespace with only loopback up, so no test can reach a real controller.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DQNF_BUILD_TESTS=ON

export QT_QPA_PLATFORM=offscreen
suite() {
  cd "$root/build" && ctest --output-on-failure --timeout 300 -j "$(nproc)"
}

if unshare -n true 2>/dev/null; then
  export -f suite
  export root
  unshare -n bash -c 'set -euo pipefail; ip link set lo up; suite'
else
  echo "WARNING: could not create a private network namespace (unshare -n refused);" \
    "running the suite on this host's loopback instead." >&2
  suite
fi
