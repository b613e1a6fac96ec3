#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/, built in the sanitizer tree build-asan/ (make build-asan: clang,
# address and undefined-behaviour sanitizers), each for a short, bounded time on a copy of its seed
# corpus fuzz/corpus/<name>/. Prints one line per fuzzer; exits non-zero when a fuzzer is missing or
# finds a crash.
#   KORVI_FUZZ_SECONDS  time per fuzzer (default 20); the fuzzers run side by side
#   KORVI_FUZZ_ONLY     run only the fuzzer of that name
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
tree="$here/build-asan"
build="$tree/fuzz-runs"
seconds="${KORVI_FUZZ_SECONDS:-20}"

if [ ! -d "$tree/bin" ] || ! cmake --build "$tree" --target korvi_fuzzers >"$tree/fuzz-build.log" 2>&1; then
  echo "fuzz: FAILED: the fuzzers of build-asan/ could not be built (make build-asan; see $tree/fuzz-build.log)"
  exit 1
fi
mkdir -p "$build"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

names=()
for exe in "$tree"/bin/*_fuzz; do
  [ -x "$exe" ] || continue
  name="$(basename "$exe" _fuzz)"
  if [ -n "${KORVI_FUZZ_ONLY:-}" ] && [ "$name" != "$KORVI_FUZZ_ONLY" ]; then continue; fi
  names+=("$name")
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "$here/fuzz/corpus/$name" ]; then cp -r "$here/fuzz/corpus/$name/." "$corpus/"; fi
  (
    cd "$artifacts" &&
    "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" >"$build/$name.log" 2>&1
    echo $? >"$build/$name.rc"
  ) &
done
wait

if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: FAILED: no fuzzer was built"
  exit 1
fi

status=0
for name in "${names[@]}"; do
  rc="$(cat "$build/$name.rc" 2>/dev/null || echo 1)"
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$name.log" | grep -o '[0-9]*$' | tail -1)"
  if [ "$rc" = "0" ]; then
    echo "fuzz: $name ok (${runs:-?} runs in ${seconds}s)"
  else
    status=1
    echo "fuzz: $name FAILED (exit $rc; log $build/$name.log; inputs in $build/artifacts/$name/)"
    grep -E "ERROR: |runtime error|SUMMARY" "$build/$name.log" | head -10
  fi
done
exit $status
