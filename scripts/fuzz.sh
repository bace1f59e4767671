#!/bin/sh
# Builds the fuzz targets with clang++ and libFuzzer in build-fuzz and runs
# each one for a bounded time on a copy of its seed corpus (the committed
# corpus is never written to). FUZZ_SECONDS sets the time of each target
# (20 by default). Fails when a target finds a crash, a leak or a broken
# invariant; the input that did it is kept in the run directory and named.
set -eu
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-20}"
root="$(pwd)"
build="$root/build-fuzz"
targets="masking loading key_decoder terminfo text_files file_names line_entry text_screen"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLICAN_FUZZ=ON -DVELLICAN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

run="$(mktemp -d "${TMPDIR:-/tmp}/vellican-fuzz.XXXXXX")"
failed=""
for t in $targets; do
  mkdir -p "$run/$t/corpus" "$run/$t/tmp"
  cp fuzz/corpus/"$t"/* "$run/$t/corpus/"
  echo "== $t: ${seconds} s"
  if (cd "$run/$t" && TMPDIR="$run/$t/tmp" "$build/fuzz/${t}_fuzz" \
        -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$run/$t/" corpus </dev/null >"$run/$t/log" 2>&1); then
    grep -E '^(Done|stat::number_of_executed_units)' "$run/$t/log" || true
  else
    failed="$failed $t"
    tail -n 40 "$run/$t/log"
    echo "== $t FAILED; the input that did it:"
    ls -d "$run/$t"/crash-* "$run/$t"/leak-* "$run/$t"/timeout-* "$run/$t"/oom-* 2>/dev/null || true
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz: failures in:$failed (logs and inputs kept in $run)"
  exit 1
fi
rm -rf "$run"
echo "fuzz: all targets clean"
