#!/bin/sh
# Installs what the tests need and is missing (the test tier of
# scripts/install-deps.sh), then builds and runs every test three times: a g++
# build with warnings as errors; the same with the static program
# (TUVO_STATIC, its libcurl built from Debian's curl source package, fetched
# into its cache once); and a clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer. The end-to-end tests also run once with the
# program under valgrind memcheck. Any warning, sanitizer or memcheck report,
# or failed test fails.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test

jobs=$(nproc)

run_build() {
  dir=$1
  shift
  echo "== $dir: configure"
  cmake -S . -B "$dir" -G Ninja -DTUVO_WERROR=ON -DBUILD_TESTING=ON "$@" >/dev/null
  echo "== $dir: build"
  ninja -C "$dir"
  echo "== $dir: test"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

run_build build -DCMAKE_CXX_COMPILER=g++
echo "== build: end-to-end tests under valgrind memcheck"
sh scripts/memcheck.sh build
sh scripts/fetch-curl-source.sh
run_build build-static -DCMAKE_CXX_COMPILER=g++ -DTUVO_STATIC=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DTUVO_SANITIZE=address,undefined
echo "== all tests passed in the three builds"
