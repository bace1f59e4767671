#!/bin/sh
# Builds the benchmarks in build-bench and runs them all: the session
# measurements (velcan80 in a pseudo-terminal beside ncurses, cat in raw
# mode, less and ls -U), velcan-text beside iconv | fold | split, and the
# micro-benchmarks. Prints on standard output
# a Markdown table of every goal beside its figure, then one of every
# measurement; progress goes to standard error.
#
#   scripts/bench.sh [--quick]
#
# ncurses (libncurses-dev) is needed by the ncurses reference only, never by
# the programs; it is installed here with the other build dependencies.
# setarch (util-linux, on every Debian system) starts the program once per
# text without address-space randomisation, for a peak that does not move.
set -eu
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake make g++ libutf8proc-dev libgtest-dev libbenchmark-dev libvterm-dev libncurses-dev less strace

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLICAN_BENCH=ON >&2
cmake --build "$build" -j2 --target velcan80 session_bench text_bench micro_bench >&2

quick=""
micro_time="--benchmark_min_time=0.5"
if [ "${1:-}" = "--quick" ]; then
  quick="--quick"
  micro_time="--benchmark_min_time=0.05"
fi

echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
"$build/bench/session_bench" $quick
"$build/bench/text_bench"  # rows of the measurements table
"$build/bench/micro_bench" --no-header "$micro_time"  # rows of the measurements table
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
