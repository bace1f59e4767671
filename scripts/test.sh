#!/bin/sh
# Installs what the tests need (Debian or Ubuntu), builds everything and
# runs every test. Safe to run again: installed packages are skipped.
set -eu
cd "$(dirname "$0")/.."

packages="cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev dpkg-dev man-db groff-base"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends $missing </dev/null ||
    { $sudo apt-get update </dev/null && $sudo apt-get install -y --no-install-recommends $missing </dev/null; }
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2 </dev/null

# The same tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target for a bounded time.
scripts/sanitize.sh </dev/null
FUZZ_SECONDS="${FUZZ_SECONDS:-10}" scripts/fuzz.sh </dev/null
