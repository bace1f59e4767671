#!/bin/sh
# The layers as the code map draws them: only console/terminal/ knows escape
# sequences, and the services and the exercise reach the terminal through
# the platform interface alone (the build links them without it; this
# catches a header of it included all the same). Only the programs'
# start-up in apps/ puts the two together.
#
#   tests/layers_test.sh SOURCE_DIR
set -eu
cd "$1"
failed=0
for file in console/*.h console/*.cpp exercise/*.h exercise/*.cpp apps/*.h apps/*.cpp; do
  case $file in
    apps/*) ;;
    *)
      if grep -n '#include "console/terminal/' "$file"; then
        echo "$file: includes the terminal layer"
        failed=1
      fi
      ;;
  esac
  if grep -nE '\\x1[bB]|\\033|\\e\[' "$file"; then
    echo "$file: writes an escape sequence"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "layers: as drawn"
exit "$failed"
