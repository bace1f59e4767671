#!/bin/sh
# Installs a build into a scratch prefix and checks what lands there, then
# builds the Debian package, checks it with lintian, unpacks it into a
# scratch root and runs the program from that root.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION BINDIR DATADIR MANDIR DEB_VERSION MAINTAINER
# (BINDIR, DATADIR and MANDIR relative to the prefix, as the build installs
# them; DEB_VERSION and MAINTAINER the package's)
set -u

if [ $# -ne 8 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR VERSION BINDIR DATADIR MANDIR DEB_VERSION MAINTAINER" >&2
  exit 2
fi
build=$1 source=$2 version=$3 bindir=$4 datadir=$5 mandir=$6 deb_version=$7 maintainer=$8

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velcan-install.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

failures=0
skipped=""
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the program at $1 with --version, with no terminal to be had, and
# checks the status and the line it prints.
check_version() {
  program=$1
  name=$(basename "$program")
  output=$(TERM=dumb "$program" --version </dev/null 2>"$scratch/stderr")
  status=$?
  if [ "$status" -ne 0 ]; then
    fail "$program --version exited with status $status: $(cat "$scratch/stderr")"
    return
  fi
  if ! printf '%s\n' "$output" | grep -qx "$name $version"; then
    fail "$program --version printed '$output', not a line '$name $version'"
  fi
}

# Checks that the tree under $1 holds the programs in $1/$2, every sample
# text in $1/$3/velcan and the manual page under both names in $1/$4/man6,
# as the source has them, the page naming $5 as the samples' directory,
# and velcan-text with its page in $1/$4/man1, the pages compressed as
# Debian keeps them; the licence in $1/$3/doc/velcan; and that --help names
# the samples' directory in the tree.
check_tree() {
  tree=$1 tree_bin=$2 tree_data=$3 tree_man=$4 samples=$5
  sed "s|@VELLICAN_SAMPLES@|$samples|g" "$source/man/velcan.6.in" >"$scratch/expected.6"
  for program in velcan40 velcan80; do
    [ -x "$tree/$tree_bin/$program" ] || fail "$tree_bin/$program is missing or not executable"
    page=$tree/$tree_man/man6/$program.6.gz
    if [ ! -f "$page" ]; then
      fail "$tree_man/man6/$program.6.gz is missing"
    elif ! gzip -dc "$page" | cmp -s "$scratch/expected.6" -; then
      fail "$tree_man/man6/$program.6.gz differs from man/velcan.6.in with the samples in $samples"
    fi
    help=$(TERM=dumb "$tree/$tree_bin/$program" --help </dev/null 2>&1)
    case $help in
      *"  $program $tree/$tree_data/velcan"*) ;;
      *) fail "$program --help does not name $tree/$tree_data/velcan: $help" ;;
    esac
  done
  [ -x "$tree/$tree_bin/velcan-text" ] || fail "$tree_bin/velcan-text is missing or not executable"
  gzip -dc "$tree/$tree_man/man1/velcan-text.1.gz" 2>/dev/null | cmp -s "$source/man/velcan-text.1" - ||
    fail "$tree_man/man1/velcan-text.1.gz is missing or differs from man/velcan-text.1"
  cmp -s "$source/packaging/copyright" "$tree/$tree_data/doc/velcan/copyright" ||
    fail "$tree_data/doc/velcan/copyright is missing or differs from packaging/copyright"
  grep -q "^Copyright (c) 2026 The Vellican authors$" "$source/LICENSE" || fail "LICENSE has no copyright line"
  samples=0
  for text in "$source"/examples/*.t40 "$source"/examples/*.t80; do
    [ -f "$text" ] || continue
    samples=$((samples + 1))
    installed=$tree/$tree_data/velcan/$(basename "$text")
    if [ ! -f "$installed" ]; then
      fail "$tree_data/velcan/$(basename "$text") is missing"
    elif ! cmp -s "$text" "$installed"; then
      fail "$tree_data/velcan/$(basename "$text") differs from the sample in examples/"
    fi
  done
  [ "$samples" -gt 0 ] || fail "no sample texts in $source/examples"
  extra=$(find "$tree/$tree_data/velcan" -type f ! -name '*.t40' ! -name '*.t80' 2>/dev/null)
  [ -z "$extra" ] || fail "files other than texts in $tree_data/velcan: $extra"
}

# --- cmake --install into a scratch prefix ---------------------------------
prefix=$scratch/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
  exit 1
fi
check_tree "$prefix" "$bindir" "$datadir" "$mandir" "$prefix/$datadir/velcan"
check_version "$prefix/$bindir/velcan80"
check_version "$prefix/$bindir/velcan40"
check_version "$prefix/$bindir/velcan-text"

# man finds both pages by the programs' names.
if command -v man >/dev/null 2>&1; then
  for program in velcan40 velcan80 velcan-text; do
    found=$(man -M "$prefix/$mandir" -w "$program" 2>/dev/null)
    case $found in
      "$prefix/$mandir/man6/$program.6.gz" | "$prefix/$mandir/man1/$program.1.gz") ;;
      *) fail "man -w $program found '$found', not the installed page" ;;
    esac
  done
else
  skipped="$skipped man"
fi

# The page formats without a warning.
if command -v groff >/dev/null 2>&1; then
  for page in man6/velcan80.6 man1/velcan-text.1; do
    warnings=$(gzip -dc "$prefix/$mandir/$page.gz" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns about the manual page $page: $warnings"
  done
else
  skipped="$skipped groff"
fi

# --- the Debian package -------------------------------------------------
if ! command -v dpkg-deb >/dev/null 2>&1; then
  skipped="$skipped dpkg-deb"
else
  packages=$scratch/package
  if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$packages" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack -G DEB failed"
    exit 1
  fi
  set -- "$packages"/*.deb
  if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    fail "cpack made $# packages, not one: $*"
    exit 1
  fi
  deb=$1

  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = velcan ] || fail "package name is '$(field Package)', not velcan"
  [ "$(field Version)" = "$deb_version" ] || fail "package version is '$(field Version)', not $deb_version"
  [ "$(field Section)" = education ] || fail "package section is '$(field Section)', not education"
  [ "$(field Maintainer)" = "$maintainer" ] || fail "package maintainer is '$(field Maintainer)', not '$maintainer'"
  case $(field Depends) in
    *libc6*) ;;
    *) fail "package depends on '$(field Depends)', without libc6" ;;
  esac

  root=$scratch/root
  if ! dpkg-deb -x "$deb" "$root"; then
    fail "dpkg-deb -x failed"
    exit 1
  fi
  # A package installs under /usr, whatever prefix the build was set up with.
  check_tree "$root" "usr/$bindir" "usr/$datadir" "usr/$mandir" "/usr/$datadir/velcan"
  changelog=$root/usr/$datadir/doc/velcan/changelog.Debian.gz
  first=$(gzip -dc "$changelog" 2>/dev/null | head -n 1)
  [ "$first" = "velcan ($deb_version) unstable; urgency=medium" ] ||
    fail "changelog.Debian.gz begins '$first', not with the package's version"
  gzip -dc "$changelog" 2>/dev/null | grep -q "^ -- $maintainer  " ||
    fail "changelog.Debian.gz is not signed by $maintainer"

  # Debian's own checks of a package: no error and no warning.
  if command -v lintian >/dev/null 2>&1; then
    if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1; then
      cat "$scratch/lintian.log" >&2
      fail "lintian finds errors or warnings in the package"
    fi
  else
    skipped="$skipped lintian"
  fi
  check_version "$root/usr/$bindir/velcan80"
  check_version "$root/usr/$bindir/velcan-text"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
# What could not be checked makes the test count as skipped, not passed.
if [ -n "$skipped" ]; then
  echo "SKIP: not installed:$skipped; the checks that need them were not made"
  exit 77
fi
echo "install and package checks passed"
