#!/usr/bin/env bash
# Installs what is missing, builds the tool with its tests and runs the whole suite inside a
# private network namespace with only loopback up, so no test can reach a real controller.
# Stages: the suite as built for use; a short fuzzing run of the receive path; the Windows
# programs under Wine against each other; the Debian package (checked by lintian) unpacked into
# a scratch root and its programs run from there; the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails its test.
#   QNF_FUZZ_SECONDS  length of the fuzzing run (default 30; scripts/fuzz.sh runs longer on request)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

# How long each stage took, printed before the last one.
stage_times=""
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  local took=$((SECONDS - start))
  stage_times+=$(printf '%-18s %3dm%02ds' "$name" $((took / 60)) $((took % 60)))$'\n'
}

# The benchmarks run on request (scripts/bench.sh), so the test builds leave them out.
stage "build" "$root/scripts/build.sh" "$root/build" -DQNF_BUILD_TESTS=ON -DQNF_BUILD_BENCH=OFF
stage "sanitizer build" "$root/scripts/build.sh" "$root/build-asan" -DQNF_BUILD_TESTS=ON \
  -DQNF_BUILD_BENCH=OFF -DQNF_SANITIZE=ON
stage "fuzzer build" "$root/scripts/fuzz.sh" build
stage "windows build" "$root/scripts/windows.sh" build
# The package of the build above, the one the suite tests.
stage "package" "$root/scripts/package.sh" "$root/build"

export QT_QPA_PLATFORM=offscreen
# Stop at the first report of any kind; leaks count too (Qt's offscreen platform reports none).
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

suite() {
  cd "$1" && ctest --output-on-failure --timeout 300 -j "$(nproc)"
}

stages() {
  stage "fuzzing" "$root/scripts/fuzz.sh" run "${QNF_FUZZ_SECONDS:-30}"
  stage "windows" "$root/scripts/windows.sh" run
  stage "installed package" "$root/scripts/package-check.sh" "$root/build"
  stage "suite" suite "$root/build"
  printf '== so far:\n%s' "$stage_times"
  # Last, so that the run ends with CTest's summary.
  echo "== sanitizer suite"
  suite "$root/build-asan"
}

if unshare -n true 2>/dev/null; then
  export -f stage suite stages
  export root stage_times
  unshare -n bash -c 'set -euo pipefail; ip link set lo up; stages'
else
  echo "WARNING: could not create a private network namespace (unshare -n refused);" \
    "running the suite on this host's loopback instead." >&2
  stages
fi
