#!/bin/sh
# Runs lintian on each .deb of the release in folder DIST: any error, warning
# or information tag (such as hardening-no-bindnow) fails the test.
set -eu
. "$(dirname "$0")/lib.sh"
dist=$1
command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (scripts/install-deps.sh installs it)"
found=0
for deb in "$dist"/*.deb; do
  [ -f "$deb" ] || continue
  found=$((found + 1))
  echo "lintian $(basename "$deb")"
  lintian --display-info --fail-on error,warning,info "$deb" || {
    lintian --info "$deb" >&2 || true
    fail "lintian found errors or warnings in $(basename "$deb")"
  }
done
[ "$found" -gt 0 ] || fail "no .deb in $dist"
echo "$found passed, 0 failed"
