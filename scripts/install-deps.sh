#!/bin/sh
# Installs the Debian packages one tier of work on tuvo-eval needs, those of
# them that are missing, with one line naming them; nothing when none is.
# Runs apt-get as root (directly, or through sudo).
#
#   build    what building the program needs (scripts/demo.sh)
#   test     build's and what every test needs (scripts/test.sh), the static
#            program's pieces included
#   release  build's and what scripts/release.sh needs
#
# test and release also install what the static program (TUVO_STATIC) is built
# from: the archive's source lists (deb-src, for scripts/fetch-curl-source.sh),
# autotools, c-ares, OpenSSL's static libraries, and busybox-static for its
# test.
#
# Only release adds the arm64 architecture (dpkg --add-architecture), for the
# arm64 libcurl beside the host's; without it the arm64 package tests skip.
# Once dpkg knows arm64, test installs those tests' pieces as well. release
# leaves arm64 out where TUVO_RELEASE_ARCHITECTURES does, as release.sh does.
#
# Usage: scripts/install-deps.sh [build|test|release]   (default: build)
set -eu

usage() {
  echo "usage: scripts/install-deps.sh [build|test|release]" >&2
  exit 2
}
[ "$#" -le 1 ] || usage
tier=${1:-build}

build_packages="g++ cmake ninja-build libcurl4-openssl-dev nlohmann-json3-dev"
# The sanitizer build (clang and its runtimes), GoogleTest, the test servers'
# TLS (libssl-dev, openssl) and their own tests' client (curl), the proxy
# tests, memcheck, the start-up order (lld), and the package tests: cpack's
# dependency scan (dpkg-dev, file), the Debian 13 tree (debootstrap, wget),
# lintian, and the RPM package's rpmbuild, rpmsign and rpmlint (rpm, rpmlint)
# with gpg for the signature. It holds what release needs for amd64, so the
# release test's runs of release.sh install nothing.
test_packages="clang libclang-rt-14-dev libgtest-dev libssl-dev openssl curl tinyproxy valgrind
lld dpkg-dev file debootstrap wget lintian rpm rpmlint gpg"
# The release's .deb (cpack with dpkg-shlibdeps and file), its amd64 program
# linked with lld for the start-up order, the RPM packages (cpack with
# rpmbuild, signed by rpmsign and gpg), and the arm64 cross build.
release_packages="dpkg-dev file lld rpm gpg"
# The static program's libcurl, built from Debian's source package
# (cmake/static-curl.sh: dpkg-source, then autoreconf), resolving with c-ares
# and linked with OpenSSL's static libraries; its package test runs it in a
# root that holds busybox's static shell.
static_packages="autoconf automake libtool libc-ares-dev libssl-dev busybox-static"
# The arm64 static program's pieces come through multiarch too: OpenSSL's and
# c-ares' static libraries of arm64 (the cross gcc comes with g++).
arm64_build_packages="g++-aarch64-linux-gnu libcurl4-openssl-dev:arm64 libssl-dev:arm64
libc-ares-dev:arm64"
# The arm64 package test also runs the arm64 program under the emulator.
arm64_test_packages="$arm64_build_packages qemu-user-static"

knows_arm64() {
  dpkg --print-foreign-architectures | grep -qx arm64
}

add_arm64=""
case $tier in
  build) packages=$build_packages ;;
  test)
    packages="$build_packages $test_packages $static_packages"
    if knows_arm64; then
      packages="$packages $arm64_test_packages"
    fi
    ;;
  release)
    packages="$build_packages $release_packages $static_packages"
    case " ${TUVO_RELEASE_ARCHITECTURES:-amd64 arm64} " in
      *" arm64 "*)
        packages="$packages $arm64_build_packages"
        knows_arm64 || add_arm64=yes
        ;;
    esac
    ;;
  *) usage ;;
esac

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  as_root="none"
fi

# Debian 12's archive, as deb822 stanzas of Types: deb. apt-get source needs the
# same archive's source lists: deb-src is added to each stanza, once.
debian_sources=/etc/apt/sources.list.d/debian.sources
add_sources=""
if [ "$tier" != build ] && [ -f "$debian_sources" ] && grep -qx 'Types: deb' "$debian_sources"; then
  add_sources=yes
fi

# The packages of the list given that are not installed, each after a blank.
missing_of() {
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      printf ' %s' "$package"
    fi
  done
}
# shellcheck disable=SC2086
missing=$(missing_of $packages)
[ -n "$missing" ] || [ -n "$add_sources" ] || exit 0

if [ "$as_root" = none ]; then
  if [ -n "$missing" ]; then
    echo "install-deps: missing packages:$missing (run as root to install them)" >&2
  else
    echo "install-deps: $debian_sources lacks deb-src (run as root to add it)" >&2
  fi
  exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX")
trap 'rm -f "$log"' EXIT
# Shows apt-get's output and fails with the message $1; an arm64 architecture
# added here is taken back, so that the host's apt-get update stays clean.
give_up() {
  cat "$log" >&2
  if [ -n "$add_arm64" ]; then
    $as_root dpkg --remove-architecture arm64 || true
    $as_root apt-get update -qq >/dev/null 2>&1 || true
  fi
  echo "install-deps: $1" >&2
  exit 1
}

if [ -n "$add_sources" ]; then
  echo "install-deps: adding deb-src to $debian_sources"
  $as_root sed -i 's/^Types: deb$/Types: deb deb-src/' "$debian_sources"
fi
if [ -z "$missing" ]; then
  $as_root apt-get update -qq >"$log" 2>&1 || give_up "apt-get update failed"
  exit 0
fi
echo "install-deps: installing$missing"
if [ -n "$add_arm64" ]; then
  $as_root dpkg --add-architecture arm64
fi
$as_root apt-get update -qq >"$log" 2>&1 ||
  give_up "apt-get update failed${add_arm64:+ with the arm64 architecture added (TUVO_RELEASE_ARCHITECTURES=amd64 leaves it out)}"
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing \
  >"$log" 2>&1 || give_up "apt-get could not install$missing"
