#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (Release with debug info, in build-bench) and
# runs the update benchmark inside a private network namespace with only loopback up, so that it
# can reach nothing but the simulated controller on 127.0.0.1.
#   bash scripts/bench.sh [CASE...]     e.g. bash scripts/bench.sh 0x0B 0x06; --list shows them
# QNF_BENCH_CASES=0x0B,0x06 chooses cases too; BENCH_BUILD_DIR overrides the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${BENCH_BUILD_DIR:-"$root/build-bench"}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$dir" -DQNF_BUILD_TESTS=OFF -DQNF_BUILD_BENCH=ON >/dev/null

export QT_QPA_PLATFORM=offscreen
bench="$dir/bench/update-bench"
exec "$root/scripts/in-netns.sh" "$bench" "$@"
