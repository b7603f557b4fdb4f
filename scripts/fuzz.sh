#!/usr/bin/env bash
# Builds the receive-path fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for a bounded time. The fuzzer talks to 127.0.0.1 only.
#   scripts/fuzz.sh [build|run|all] [seconds] [libFuzzer flags...]     default: all 60
# New inputs go to build-fuzz/corpus; a finding is saved under build-fuzz/artifacts/ and ends
# the run with a non-zero status. Replay one with: build-fuzz/tests/fuzz/receive_path_fuzzer FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QNF_FUZZ_BUILD_DIR:-"$root/build-fuzz"}
step=${1:-all}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
fuzzer="$dir/tests/fuzz/receive_path_fuzzer"

build() {
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
  # Only the fuzzer is built: it needs the pure computation and the port, not the window.
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQNF_FUZZ=ON -DQNF_SANITIZE=ON -DQNF_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir" --target receive_path_fuzzer -j "$(nproc)"
}

run() {
  mkdir -p "$dir/corpus" "$dir/artifacts"
  # Datagrams up to twice the port's receive area, so that cutting one is exercised too.
  "$fuzzer" -max_total_time="$seconds" -max_len=8265 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$@" "$dir/corpus" "$root/tests/fuzz/corpus"
}

case "$step" in
  build) build ;;
  run) run "$@" ;;
  all) build && run "$@" ;;
  *) echo "usage: $0 [build|run|all] [seconds] [libFuzzer flags...]" >&2; exit 2 ;;
esac
