#!/bin/sh
# Builds the RPM package from a configured build directory, signs it as the
# release does (scripts/sign-rpm.sh) with a key made for the test, and checks
# it as the distributions of the RPM family would: rpm verifies the signature
# with the key's public half; rpmlint with the project's configuration
# (tests/package/rpmlint.toml) reports no error; the package needs
# ca-certificates, holds the program, its man page and the licences;
# installed with rpm into an empty folder, its program runs from there.
set -eu
here=$(dirname "$0")
. "$here/lib.sh"
build_dir=$1
command -v rpmbuild >/dev/null 2>&1 || skip "no rpmbuild (Debian package rpm)"
command -v rpmlint >/dev/null 2>&1 || skip "no rpmlint (Debian package rpmlint)"
command -v gpg >/dev/null 2>&1 || skip "no gpg (Debian package gpg)"
[ "$(id -u)" = 0 ] || skip "rpm -i --root needs root"
work=$(mktemp -d)
trap 'stop_signing_agent; rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G RPM -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
rpm=$(ls "$work"/out/*.rpm)
echo "$(basename "$rpm"): $(wc -c <"$rpm") bytes"
make_signing_key
sh "$here/../../scripts/sign-rpm.sh" "$signing_key" "$rpm" >"$work/sign.log" 2>&1 ||
  { cat "$work/sign.log" >&2; fail "scripts/sign-rpm.sh failed"; }
check_rpm "$rpm" "$here/rpmlint.toml" "$signing_public"

root="$work/root"
mkdir "$root"
rpm -i --root "$root" --nodeps "$rpm" 2>"$work/rpm.log" || { cat "$work/rpm.log" >&2; fail "rpm -i failed"; }
version=$("$root/usr/bin/tuvo-eval" --version)
[ "$version" = "v0.0.1" ] || fail "the installed program's --version printed '$version'"
check_evaluation "$root/usr/bin/tuvo-eval" "$work"
echo "1 passed, 0 failed"
