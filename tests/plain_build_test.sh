#!/bin/sh
# The build as a machine with only CMake, a compiler and utf8proc sees it:
# with every other package hidden from CMake's searches, the plain configure
# leaves the tests out, builds the two programs and installs them into a
# scratch prefix; asking for the tests there fails at configure time and
# names the packages to install. With utf8proc hidden too, the configure
# fails and names its package. With the packages in sight, the plain
# configure takes the tests in.
#
# usage: plain_build_test.sh SOURCE_DIR
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 SOURCE_DIR" >&2
  exit 2
fi
source=$1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velcan-plain.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# cmake with every find_package, find_path and find_library looking only
# inside an empty root; utf8proc, which the programs need, given where it is.
mkdir "$scratch/nothing"
utf8proc_header=$(find /usr/include /usr/local/include -name utf8proc.h 2>/dev/null | head -n 1)
utf8proc_library=$(find /usr/lib /usr/local/lib \( -name libutf8proc.a -o -name libutf8proc.so \) 2>/dev/null | sort | head -n 1)
if [ -z "$utf8proc_header" ] || [ -z "$utf8proc_library" ]; then
  echo "FAIL: utf8proc (libutf8proc-dev) is not installed" >&2
  exit 1
fi
cmake_all_hidden() {
  cmake "$@" -DCMAKE_FIND_ROOT_PATH="$scratch/nothing" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
}
cmake_hidden() {
  cmake_all_hidden "$@" -DUTF8PROC_INCLUDE_DIR="$(dirname "$utf8proc_header")" -DUTF8PROC_LIBRARY="$utf8proc_library"
}

# --- utf8proc hidden as well: the configure stops and names it ---------------
if cmake_all_hidden -S "$source" -B "$scratch/bare" >"$scratch/bare.log" 2>&1; then
  fail "the configure went on without utf8proc"
elif ! grep -q "libutf8proc-dev" "$scratch/bare.log"; then
  cat "$scratch/bare.log" >&2
  fail "the configure without utf8proc did not name libutf8proc-dev"
fi

# --- nothing found, nothing asked for: the programs alone ------------------
build=$scratch/build
if ! cmake_hidden -S "$source" -B "$build" >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log" >&2
  fail "the plain configure failed with the test packages hidden"
  exit 1
fi
grep -q "Tests left out" "$scratch/configure.log" || fail "the plain configure did not say the tests were left out"
[ ! -e "$build/tests" ] || fail "the plain configure set up the tests without their packages"
if ! cmake --build "$build" -j"$(nproc)" >"$scratch/build.log" 2>&1; then
  tail -n 40 "$scratch/build.log" >&2
  fail "the plain build failed"
  exit 1
fi
prefix=$scratch/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "cmake --install of the plain build failed"
  exit 1
fi
for program in velcan40 velcan80; do
  installed=$(find "$prefix" -path "*/bin/$program" -type f)
  if [ -z "$installed" ]; then
    fail "$program was not installed"
  elif ! TERM=dumb "$installed" --version </dev/null | grep -q "^$program "; then
    fail "the installed $program does not answer --version"
  fi
  [ -n "$(find "$prefix" -name "$program.6.gz")" ] || fail "the manual page $program.6.gz was not installed"
done
[ -n "$(find "$prefix" -path '*/velcan/*.t80')" ] || fail "no sample texts were installed"

# --- the tests asked for without their packages ------------------------------
if cmake_hidden -S "$source" -B "$scratch/wanted" -DVELLICAN_TESTS=ON >"$scratch/wanted.log" 2>&1; then
  fail "asking for the tests without their packages configured anyway"
else
  for package in libgtest-dev libvterm-dev; do
    grep -q "$package" "$scratch/wanted.log" || fail "the configure error does not name $package: $(cat "$scratch/wanted.log")"
  done
fi

# --- the packages in sight: the plain configure takes the tests in -----------
if ! cmake -S "$source" -B "$scratch/found" >"$scratch/found.log" 2>&1; then
  cat "$scratch/found.log" >&2
  fail "the plain configure failed with the test packages in sight"
elif [ ! -e "$scratch/found/tests" ]; then
  fail "the plain configure left the tests out although their packages are installed"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "plain build checks passed"
