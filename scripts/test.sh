#!/usr/bin/env bash
# Installs what is missing, builds the tool with its tests and runs the whole suite inside private
# network namespaces with only loopback up, so no test can reach a real controller.
# Stages: the two Linux builds one after the other (they keep both cores busy), with the fuzzer's
# build beside them at the lowest priority; then, side by side, since the suites mostly wait on
# the protocol's own time-outs, each lane in a network namespace of its own:
#   1. the suite as built for use, then a short fuzzing run of the receive path;
#   2. the suite again under AddressSanitizer and UndefinedBehaviorSanitizer, where any report
#      fails its test;
#   3. at the lowest priority, so that the suites' waits are kept: the Windows build, signed with
#      a certificate made for the run, and its programs under Wine against each other, and the
#      Debian package (checked by lintian) unpacked into a scratch root with its programs run
#      from there.
# Each lane's output is shown once it has ended, the sanitizer suite's last.
#   QNF_FUZZ_SECONDS  length of the fuzzing run (default 30; scripts/fuzz.sh runs longer on request)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
logs="$root/build-logs"
rm -rf "$logs" && mkdir -p "$logs"

# How long each stage took: one line a stage, in the file of the lane that ran it.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  local took=$((SECONDS - start))
  printf '%-18s %3dm%02ds\n' "$name" $((took / 60)) $((took % 60)) >>"${times:-$logs/times}"
}

started=$SECONDS
times="$logs/times" stage "installs" "$root/scripts/install-deps.sh"

# lane NAME COMMAND...: runs COMMAND in a network namespace of its own with only loopback up (or
# on this host's loopback where none can be made), its output into NAME.log, its stage times
# into NAME.times and its exit status into NAME.status.
lane() {
  local name=$1
  shift
  export times="$logs/$name.times"
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c 'set -euo pipefail; ip link set lo up; "$@"' bash "$@"
  else
    "$@"
  fi >"$logs/$name.log" 2>&1 && echo 0 >"$logs/$name.status" || echo $? >"$logs/$name.status"
}

# The fuzzer's build needs nothing of the Linux builds: at the lowest priority it takes what those
# leave of the cores (configuring, linking), and says it is done in a file that its lane waits for.
early_builds() {
  local status=0
  stage "fuzzer build" nice -n 19 "$root/scripts/fuzz.sh" build || status=$?
  echo "$status" >"$logs/fuzzer-build.done"
}

# awaited NAME: waits until the early lane's NAME is done, and gives its status.
awaited() {
  until [ -f "$logs/$1.done" ]; do
    if [ -f "$logs/early.status" ] && [ ! -f "$logs/$1.done" ]; then
      echo "the early builds ended without $1" >&2
      return 1
    fi
    sleep 1
  done
  return "$(cat "$logs/$1.done")"
}

export -f stage early_builds awaited
export root logs
lane early early_builds &
# The benchmarks run on request (scripts/bench.sh); the build for use carries them for the suite's
# one quick case, the sanitizer build leaves them out.
stage "build" "$root/scripts/build.sh" "$root/build" -DQNF_BUILD_TESTS=ON -DQNF_BUILD_BENCH=ON
stage "sanitizer build" "$root/scripts/build.sh" "$root/build-asan" -DQNF_BUILD_TESTS=ON \
  -DQNF_BUILD_BENCH=OFF -DQNF_SANITIZE=ON

export QT_QPA_PLATFORM=offscreen
# The lanes' scratch files in memory: a test's durable append (the history's fsync) then returns at
# once, rather than waiting behind the builds' gigabytes still on their way to the disk (a single
# history test took over four minutes that way).
if [ -d /dev/shm ] && [ -w /dev/shm ] && scratch=$(mktemp -d /dev/shm/qnf-tests.XXXXXX); then
  export TMPDIR=$scratch
  trap 'rm -rf "$scratch"' EXIT
fi
# Stop at the first report of any kind; leaks count too (Qt's offscreen platform reports none).
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

suite() {
  # One more test than cores: the tests mostly wait on the protocol's own time-outs.
  cd "$1" && ctest --output-on-failure --timeout 300 -j "$(($(nproc) + 1))"
}

plain() {
  stage "suite" suite "$root/build"
  awaited fuzzer-build
  stage "fuzzing" nice -n 19 "$root/scripts/fuzz.sh" run "${QNF_FUZZ_SECONDS:-30}"
}

others() {
  # The Windows programs and installer are signed with a certificate made for the run; every
  # signature is verified, the installed ones too.
  local -x QNF_SIGN_THROWAWAY=1
  stage "windows build" nice -n 19 "$root/scripts/windows.sh" build
  stage "windows" "$root/scripts/windows.sh" run
  # The package of the build the suite tests.
  stage "package" nice -n 19 "$root/scripts/package.sh" "$root/build"
  stage "installed package" "$root/scripts/package-check.sh" "$root/build"
}

unshare -n true 2>/dev/null || echo "WARNING: could not create a private network namespace" \
  "(unshare -n refused); running the suites on this host's loopback instead." >&2
export -f suite plain others
lanes_started=$SECONDS
lane suite plain &
lane sanitizer stage "sanitizer suite" suite "$root/build-asan" &
lane others others &
wait
lanes_took=$((SECONDS - lanes_started))

for name in early others suite; do
  cat "$logs/$name.log"
done
echo "== stage times"
cat "$logs/times" "$logs/early.times" "$logs/others.times" "$logs/suite.times" \
  "$logs/sanitizer.times" 2>/dev/null || true
printf '%-18s %3dm%02ds\n' "side by side" $((lanes_took / 60)) $((lanes_took % 60))
printf '%-18s %3dm%02ds\n' "in all" $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60))
# Last, so that the run ends with CTest's summary.
cat "$logs/sanitizer.log"

# A failed lane's failures come last, where a reader of only the run's end sees them.
failed=0
for name in early others suite sanitizer; do
  status=$(cat "$logs/$name.status" 2>/dev/null || echo 1)
  if [ "$status" != 0 ]; then
    echo "== what failed in the $name lane" >&2
    said=$(grep -E -B2 -A6 "FAILED|Failure$|failed:|error:|Error [0-9]|Killed|Timeout|Segmentation" \
      "$logs/$name.log" | tail -n 60) || true
    if [ -n "$said" ]; then echo "$said" >&2; else tail -n 30 "$logs/$name.log" >&2; fi
    echo "FAILED: the $name lane, exit status $status (log: $logs/$name.log)" >&2
    failed=1
  fi
done
exit "$failed"
