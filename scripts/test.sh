#!/bin/sh
# Installs what the tests need (Debian or Ubuntu), builds everything and
# runs every test. Safe to run again: installed packages are skipped.
set -eu
cd "$(dirname "$0")/.."

scripts/install-packages.sh git cmake make g++ libutf8proc-dev clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev dpkg-dev man-db groff-base lintian ncurses-bin

# The house style, before anything is built; and every build made here,
# the sanitizer and fuzz builds and the plain one included, takes the
# compiler's warnings as errors.
scripts/format.sh --check
export VELLICAN_WERROR=ON

# The builds are kept private, as in a clone under a home folder of mode
# 0700: the tests that run a program as another user must show that they
# never rely on that user reaching the build tree.
mkdir -p build build-asan
chmod 0700 build build-asan

# The run script may have set up build/ without the tests.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLICAN_TESTS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" </dev/null

# The plain build of a machine with only CMake and a compiler: the tests'
# packages hidden, the programs built and installed into a scratch prefix.
sh tests/plain_build_test.sh "$(pwd)" </dev/null

# The same tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target for a bounded time.
scripts/sanitize.sh </dev/null
FUZZ_SECONDS="${FUZZ_SECONDS:-10}" scripts/fuzz.sh </dev/null
