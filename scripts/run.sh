#!/bin/sh
# Installs what the build needs (Debian or Ubuntu), builds the two programs
# and starts the 80-column one on the sample texts.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake make g++ libutf8proc-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLICAN_TESTS=OFF >/dev/null
cmake --build build -j2 --target velcan80 velcan40
cd examples
exec ../build/velcan80
