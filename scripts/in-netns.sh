#!/usr/bin/env bash
# Runs a command inside a private network namespace with only loopback up, so that it can reach
# nothing but 127.0.0.0/8; where the namespace cannot be made, says so and runs it on this host.
#   scripts/in-netns.sh COMMAND [ARGS...]
set -euo pipefail
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'set -euo pipefail; ip link set lo up; exec "$@"' bash "$@"
fi
echo "WARNING: could not create a private network namespace (unshare -n refused);" \
  "running on this host's loopback instead." >&2
exec "$@"
