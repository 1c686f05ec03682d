#!/bin/sh
# Installs the Debian packages that building and testing tuvo-eval need, if any
# are missing. Runs apt-get as root (directly, or through sudo). The arm64
# build's libcurl (headers and library, beside the host's with multiarch) is
# installed where the archive has it; without it the arm64 tests skip.
set -eu

packages="cmake ninja-build g++ clang libclang-rt-14-dev clang-format
libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev
libssl-dev openssl tinyproxy dpkg-dev valgrind lld debootstrap
lintian g++-aarch64-linux-gnu qemu-user-static"
arm64_packages="libcurl4-openssl-dev:arm64"

# The packages of the list given that are not installed.
missing_of() {
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      printf ' %s' "$package"
    fi
  done
}
# shellcheck disable=SC2086
missing=$(missing_of $packages)
# shellcheck disable=SC2086
arm64_missing=$(missing_of $arm64_packages)
[ -z "$missing$arm64_missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "install-deps: missing packages:$missing$arm64_missing (run as root to install them)" >&2
  exit 1
fi

added_arm64=""
if [ -n "$arm64_missing" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $as_root dpkg --add-architecture arm64
  added_arm64=yes
fi
# Takes the arm64 architecture back when it was added here and its packages
# could not be had, so that the host's apt-get update stays clean.
give_up_arm64() {
  echo "install-deps: $1; without$arm64_missing the arm64 tests skip" >&2
  arm64_missing=""
  if [ -n "$added_arm64" ]; then
    $as_root dpkg --remove-architecture arm64 || true
    $as_root apt-get update -qq
  fi
}
if ! $as_root apt-get update -qq; then
  [ -n "$added_arm64" ] || exit 1
  give_up_arm64 "the archive has no arm64 packages"
fi
if [ -n "$missing" ]; then
  echo "install-deps: installing$missing"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
fi
if [ -n "$arm64_missing" ]; then
  echo "install-deps: installing$arm64_missing"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends \
    $arm64_missing || give_up_arm64 "apt-get could not install$arm64_missing"
fi
