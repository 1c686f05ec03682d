#!/bin/sh
# Runs scripts/release.sh twice, each time in new build folders, into
# BUILD_DIR/release-test/dist and dist-b: both runs must give the same bytes.
# Then checks SHA256SUMS with sha256sum -c, the layout of each tarball, that
# each tarball holds the same stripped program as its .deb, and runs the amd64
# program unpacked from its tarball into an empty folder. The lintian and arm64
# tests read the release in BUILD_DIR/release-test/dist. Without the arm64
# cross compiler or libcurl headers only amd64 is built, and one line says so.
set -eu
here=$(dirname "$0")
. "$here/lib.sh"
build_dir=$1
source_dir=$(cd "$here/../.." && pwd)
release_dir="$build_dir/release-test"
work=$(mktemp -d)
trap 'rm -rf "$work" "$release_dir/build-a" "$release_dir/build-b" "$release_dir/dist-b"' EXIT

architectures=amd64
if ! command -v aarch64-linux-gnu-g++ >/dev/null 2>&1; then
  echo "SKIP: arm64: no aarch64-linux-gnu-g++ (Debian package g++-aarch64-linux-gnu)"
elif [ ! -f /usr/include/aarch64-linux-gnu/curl/curl.h ]; then
  echo "SKIP: arm64: no arm64 libcurl headers (libcurl4-openssl-dev:arm64)"
else
  architectures="amd64 arm64"
fi
version=$(sed -n 's/^project(tuvo-eval VERSION \([^ )]*\).*/\1/p' "$source_dir/CMakeLists.txt")

# Runs the release into dist folder $1, building in folder $2.
release() {
  started=$(date +%s)
  TUVO_DIST_DIR=$1 TUVO_RELEASE_BUILD_DIR=$2 TUVO_RELEASE_ARCHITECTURES=$architectures \
    TUVO_PACKAGE_CONTACT="tuvo-eval developers <tuvo-eval@example.com>" \
    sh "$source_dir/scripts/release.sh" >"$work/release.log" 2>&1 ||
    { cat "$work/release.log" >&2; fail "scripts/release.sh failed"; }
  echo "release into $(basename "$1"): $(($(date +%s) - started)) s"
}
rm -rf "$release_dir"
release "$release_dir/dist" "$release_dir/build-a"
release "$release_dir/dist-b" "$release_dir/build-b"

expected="SHA256SUMS"
for arch in $architectures; do
  expected="$expected tuvo-eval_${version}_${arch}.deb tuvo-eval_${version}_linux_${arch}.tar.gz"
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
    "$name/bin/tuvo-eval" "$name/share/" "$name/share/man/" "$name/share/man/man1/" \
    "$name/share/man/man1/tuvo-eval.1.gz")
  [ "$listing" = "$want" ] || { printf '%s\n' "$listing" >&2; fail "$name.tar.gz: unexpected layout"; }
  mkdir "$work/$arch"
  tar -xzf "$release_dir/dist/$name.tar.gz" -C "$work/$arch"
  dpkg-deb --fsys-tarfile "$release_dir/dist/tuvo-eval_${version}_${arch}.deb" |
    tar -xO ./usr/bin/tuvo-eval >"$work/$arch.deb-program"
  cmp "$work/$arch/$name/bin/tuvo-eval" "$work/$arch.deb-program" ||
    fail "$name.tar.gz and the $arch .deb hold different programs"
  check_installable_program "$work/$arch/$name/bin/tuvo-eval"
  cmp "$work/$arch/$name/LICENSE" "$source_dir/LICENSE" || fail "$name.tar.gz: LICENSE differs"
  zcat "$work/$arch/$name/share/man/man1/tuvo-eval.1.gz" | head -n 1 | grep -q "\"tuvo-eval v$version\"" ||
    fail "$name.tar.gz: the man page does not name v$version"
done

program="$work/amd64/tuvo-eval_${version}_linux_amd64/bin/tuvo-eval"
[ "$("$program" --version)" = "v$version" ] || fail "the unpacked program's --version is not v$version"
check_evaluation "$program" "$work"
echo "1 passed, 0 failed"
