#!/usr/bin/env bash
# Installs what is missing, builds the tool with its tests and makes a few hundred updates against
# a simulated controller that misbehaves at random, inside a private network namespace with only
# loopback up. Prints every run and the tallies; fails on a false success, a crash, a hang or a
# port or file left open.
#   scripts/chaos.sh [runs] [seed]     default: 300 runs from a random seed
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QNF_CHAOS_BUILD_DIR:-"$root/build"}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$dir" -DQNF_BUILD_TESTS=ON >/dev/null

export QT_QPA_PLATFORM=offscreen
export QNF_CHAOS_RUNS=${1:-300}
export QNF_CHAOS_SECONDS=0
[ -z "${2:-}" ] || export QNF_CHAOS_SEED=$2
chaos=$dir/tests/chaos/chaos_test

exec "$root/scripts/in-netns.sh" "$chaos"
