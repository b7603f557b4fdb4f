#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DQNF_BUILD_TESTS=OFF >/dev/null
exec "$root/build/shell/WiFiUpdate" "$@"
