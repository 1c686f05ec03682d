#!/bin/sh
# Fails when a test of the build carries none of the labels the tiers of tests
# select by: unit, e2e, soak, package and fuzz. Such a test would run in a
# whole ctest run but in none of the tiers, as ctest -L 'unit|e2e' gives them.
#
# Usage: labels_test.sh BUILD_DIR
set -eu
build=$1
unlabelled=$(ctest --test-dir "$build" -N -LE '^(unit|e2e|soak|package|fuzz)$') || {
  printf '%s\n' "$unlabelled" >&2
  echo "FAIL: ctest could not list the tests of $build" >&2
  echo "0 passed, 1 failed"
  exit 1
}
listed=$(printf '%s\n' "$unlabelled" | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$listed" ]; then
  echo "FAIL: tests without one of the labels unit, e2e, soak, package, fuzz:" >&2
  printf '%s\n' "$listed" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
echo "every test of $build carries a tier's label"
echo "1 passed, 0 failed"
