#!/bin/sh
# Formats every C++ file of the tree with clang-format and the house style
# of .clang-format; with --check, changes nothing and fails when a file is
# not formatted so.
#
#   scripts/format.sh [--check]
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format is missing (Debian package clang-format)" >&2
  exit 1
fi
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  # shellcheck disable=SC2086
  clang-format --dry-run --Werror $files
  echo "format: every file as .clang-format has it"
else
  # shellcheck disable=SC2086
  clang-format -i $files
fi
