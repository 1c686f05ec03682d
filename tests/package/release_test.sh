#!/bin/sh
# Runs scripts/release.sh twice, each time in new build folders, into
# BUILD_DIR/release-test/dist and dist-b, the RPM packages signed with a key
# made for the test: both runs must give the same bytes, and rpm must verify
# each RPM package's signature with that key.
# Then checks SHA256SUMS with sha256sum -c, the layout of each tarball, that
# each tarball's program is static and the same as its RPM package's, and runs
# each tarball's program in a root that holds nearly nothing else
# (static_test.sh: the arm64 one under the emulator), and the amd64 one in an
# empty folder. The lintian and arm64 tests read the release in
# BUILD_DIR/release-test/dist. Without the arm64 cross compiler or libcurl
# headers only amd64 is built, and one line says so.
set -eu
here=$(dirname "$0")
. "$here/lib.sh"
build_dir=$1
source_dir=$(cd "$here/../.." && pwd)
release_dir="$build_dir/release-test"
work=$(mktemp -d)
trap 'stop_signing_agent; rm -rf "$work" "$release_dir/build-a" "$release_dir/build-b" "$release_dir/dist-b"' EXIT

architectures=amd64
if ! command -v aarch64-linux-gnu-g++ >/dev/null 2>&1; then
  echo "SKIP: arm64: no aarch64-linux-gnu-g++ (Debian package g++-aarch64-linux-gnu)"
elif [ ! -f /usr/include/aarch64-linux-gnu/curl/curl.h ]; then
  echo "SKIP: arm64: no arm64 libcurl headers (libcurl4-openssl-dev:arm64)"
else
  architectures="amd64 arm64"
fi
version=$(sed -n 's/^project(tuvo-eval VERSION \([^ )]*\).*/\1/p' "$source_dir/CMakeLists.txt")
make_signing_key

# Runs the release into dist folder $1, building in folder $2.
release() {
  started=$(date +%s)
  TUVO_DIST_DIR=$1 TUVO_RELEASE_BUILD_DIR=$2 TUVO_RELEASE_ARCHITECTURES=$architectures \
    TUVO_PACKAGE_CONTACT="tuvo-eval developers <tuvo-eval@example.com>" \
    TUVO_RPM_SIGNING_KEY="$signing_key" \
    sh "$source_dir/scripts/release.sh" >"$work/release.log" 2>&1 ||
    { cat "$work/release.log" >&2; fail "scripts/release.sh failed"; }
  echo "release into $(basename "$1"): $(($(date +%s) - started)) s"
}
rm -rf "$release_dir"
release "$release_dir/dist" "$release_dir/build-a"
release "$release_dir/dist-b" "$release_dir/build-b"

expected="SHA256SUMS"
for arch in $architectures; do
  case $arch in
    amd64) rpm_arch=x86_64 ;;
    arm64) rpm_arch=aarch64 ;;
  esac
  expected="$expected tuvo-eval_${version}_${arch}.deb tuvo-eval_${version}_linux_${arch}.tar.gz"
  expected="$expected tuvo-eval-${version}-1.${rpm_arch}.rpm"
done
expected=$(printf '%s\n' $expected | LC_ALL=C sort)
[ "$(cd "$release_dir/dist" && ls)" = "$expected" ] ||
  fail "the release holds $(cd "$release_dir/dist" && ls | tr '\n' ' '), not $(echo $expected)"
for file in $expected; do
  cmp "$release_dir/dist/$file" "$release_dir/dist-b/$file" ||
    fail "$file differs between two builds of the same commit"
done
echo "both runs gave the same bytes: $(echo $expected)"

(cd "$release_dir/dist" && sha256sum -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
[ "$(awk '{ print $2 }' "$release_dir/dist/SHA256SUMS")" = "$(printf '%s\n' $expected | grep -v SHA256SUMS)" ] ||
  fail "SHA256SUMS does not list exactly the release files"

for arch in $architectures; do
  name="tuvo-eval_${version}_linux_${arch}"
  listing=$(tar -tzf "$release_dir/dist/$name.tar.gz")
  want=$(printf '%s\n' "$name/" "$name/LICENSE" "$name/README.md" "$name/bin/" \
    "$name/bin/tuvo-eval" "$name/licenses/" "$name/licenses/Apache-2.0" "$name/licenses/GPL-3" \
    "$name/licenses/LGPL-2.1" "$name/licenses/LICENSE" "$name/licenses/VERSIONS" \
    "$name/licenses/c-ares.copyright" "$name/licenses/curl.copyright" \
    "$name/licenses/glibc.copyright" "$name/licenses/libstdc++.copyright" \
    "$name/licenses/openssl.copyright" "$name/share/" "$name/share/man/" "$name/share/man/man1/" \
    "$name/share/man/man1/tuvo-eval.1.gz")
  [ "$listing" = "$want" ] || { printf '%s\n' "$listing" >&2; fail "$name.tar.gz: unexpected layout"; }
  mkdir "$work/$arch"
  tar -xzf "$release_dir/dist/$name.tar.gz" -C "$work/$arch"
  program="$work/$arch/$name/bin/tuvo-eval"
  if readelf -d "$program" | grep -q NEEDED || readelf -l "$program" | grep -q INTERP; then
    fail "$name.tar.gz: the program is not static"
  fi
  case $arch in
    amd64) rpm="tuvo-eval-${version}-1.x86_64.rpm" ;;
    arm64) rpm="tuvo-eval-${version}-1.aarch64.rpm" ;;
  esac
  rpm2cpio "$release_dir/dist/$rpm" | (cd "$work" && cpio -i --quiet --to-stdout ./usr/bin/tuvo-eval) \
    >"$work/$arch.rpm-program"
  cmp "$program" "$work/$arch.rpm-program" || fail "$name.tar.gz and $rpm hold different programs"
  check_rpm_signature "$release_dir/dist/$rpm" "$signing_public"
  check_installable_program "$program"
  grep -q "^libcurl " "$work/$arch/$name/licenses/VERSIONS" || fail "$name.tar.gz: VERSIONS names no libcurl"
  sh "$here/static_test.sh" "$build_dir" "$program" || {
    status=$?
    [ "$status" -eq 77 ] || fail "$name.tar.gz: its program failed in a root of its own"
  }
  cmp "$work/$arch/$name/LICENSE" "$source_dir/LICENSE" || fail "$name.tar.gz: LICENSE differs"
  zcat "$work/$arch/$name/share/man/man1/tuvo-eval.1.gz" | head -n 1 | grep -q "\"tuvo-eval v$version\"" ||
    fail "$name.tar.gz: the man page does not name v$version"
done

program="$work/amd64/tuvo-eval_${version}_linux_amd64/bin/tuvo-eval"
[ "$("$program" --version)" = "v$version" ] || fail "the unpacked program's --version is not v$version"
check_evaluation "$program" "$work"
echo "1 passed, 0 failed"
