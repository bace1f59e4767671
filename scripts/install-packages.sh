#!/bin/sh
# Installs the Debian packages named as arguments that are not installed
# yet, with sudo unless run as root. Progress goes to standard error.
set -eu
missing=""
for p in "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -n "$missing" ] || exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
$sudo apt-get install -y --no-install-recommends $missing </dev/null >&2 ||
  { $sudo apt-get update </dev/null >&2 && $sudo apt-get install -y --no-install-recommends $missing </dev/null >&2; }
