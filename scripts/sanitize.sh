#!/bin/sh
# Builds every unit and end-to-end test under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs them all. Any report of
# either sanitizer, leaks included, fails the run. Address and leak reports
# go to files, so that those of the programs the end-to-end tests start in
# a pseudo-terminal are seen as well; they are printed at the end. Undefined
# behaviour stops the process at once with status 1 (and its report goes to
# a file too where the runtime allows it).
set -eu
cd "$(dirname "$0")/.."

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# GCC's maybe-uninitialized analysis gives false alarms inside the standard
# library once the sanitizers are on; the ordinary build keeps the warning.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLICAN_TESTS=ON \
  -DCMAKE_CXX_FLAGS="$flags -Wno-maybe-uninitialized" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build build-asan -j"$(nproc)"

logs="$(pwd)/build-asan/sanitizer-reports"
rm -rf "$logs"
mkdir -p "$logs"
status=0
ASAN_OPTIONS="detect_leaks=1:log_path=$logs/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" </dev/null || status=$?

for report in "$logs"/*; do
  [ -e "$report" ] || continue
  echo "== sanitizer report $report"
  cat "$report"
  status=1
done
if [ "$status" -ne 0 ]; then
  echo "sanitize: FAILED"
  exit 1
fi
echo "sanitize: all tests clean"
