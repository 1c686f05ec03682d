#!/bin/sh
# Builds the .deb from a configured build directory, unpacks it with dpkg-deb
# into a temporary folder and runs the unpacked program: its version and one
# evaluation that writes a summary (the comment is skipped without a token).
# The installed program must be stripped: no debug sections, and ask for no
# glibc symbol newer than 2.35.
set -eu
. "$(dirname "$0")/lib.sh"
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
check_depends "$deb"

dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/tuvo-eval"
test -f "$work/root/usr/share/man/man1/tuvo-eval.1.gz" || fail "no man page"
echo "installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB"
check_installable_program "$program"

version=$("$program" --version)
[ "$version" = "v0.0.1" ] || fail "--version printed '$version'"

check_evaluation "$program" "$work"
echo "1 passed, 0 failed"
