#!/bin/sh
# Downloads Debian's source package of the libcurl the project builds against
# (the source version of the installed libcurl4-openssl-dev) into the source
# cache, where a build with TUVO_STATIC=ON finds it: the .dsc, the upstream
# tarball and Debian's changes. Nothing is downloaded when the cache holds the
# .dsc already. Needs the archive's source lists (scripts/install-deps.sh
# release adds them); apt-get source checks the files against them.
#
# Usage: scripts/fetch-curl-source.sh [CACHE]
#   CACHE  the source cache (default: $TUVO_STATIC_SOURCE_CACHE, else
#          $XDG_CACHE_HOME/tuvo-eval, else ~/.cache/tuvo-eval), the folder
#          given to CMake as TUVO_STATIC_SOURCE_CACHE
set -eu

fail() {
  echo "fetch-curl-source: $1" >&2
  exit 1
}
[ "$#" -le 1 ] || { echo "usage: scripts/fetch-curl-source.sh [CACHE]" >&2; exit 2; }
default_cache=${TUVO_STATIC_SOURCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tuvo-eval}
cache=${1:-$default_cache}

version=$(dpkg-query -W -f='${source:Version}' "libcurl4-openssl-dev:$(dpkg --print-architecture)" 2>/dev/null) ||
  fail "libcurl4-openssl-dev is not installed (scripts/install-deps.sh build)"
# The files are named without the epoch; curl's version has none today.
dsc="$cache/curl_${version#*:}.dsc"
[ ! -f "$dsc" ] || exit 0

mkdir -p "$cache"
log=$(mktemp "${TMPDIR:-/tmp}/fetch-curl-source.XXXXXX")
trap 'rm -f "$log"' EXIT
echo "fetch-curl-source: downloading curl $version into $cache"
# apt-get source writes into the current folder.
if ! (cd "$cache" && apt-get source --download-only "curl=$version") >"$log" 2>&1; then
  cat "$log" >&2
  fail "apt-get source could not download curl $version (does apt know the archive's deb-src? scripts/install-deps.sh release adds it)"
fi
[ -f "$dsc" ] || fail "apt-get source left no $dsc"
