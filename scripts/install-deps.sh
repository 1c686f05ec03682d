#!/bin/sh
# Installs the Debian packages that building and testing tuvo-eval need, if any
# are missing. Runs apt-get as root (directly, or through sudo).
set -eu

packages="cmake ninja-build g++ clang libclang-rt-14-dev clang-format
libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev
libssl-dev openssl tinyproxy dpkg-dev valgrind lld debootstrap"

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "install-deps: missing packages:$missing (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing$missing"
$as_root apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
