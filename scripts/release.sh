#!/bin/sh
# Builds the release files of one version into dist/, for linux/amd64 and
# linux/arm64 (cross-compiled with Debian's g++-aarch64-linux-gnu): the .deb,
# whose program loads the system's libcurl; the tarball and the RPM package,
# whose program is static (TUVO_STATIC: libcurl, OpenSSL and c-ares built in,
# no dynamic dependency); and SHA256SUMS over the six, as sha256sum -c reads it.
# The RPM packages are signed with TUVO_RPM_SIGNING_KEY (scripts/sign-rpm.sh).
# First installs what is missing of the release tier of scripts/install-deps.sh,
# which adds the arm64 architecture for the arm64 libraries, and fetches
# Debian's curl source package into its cache (scripts/fetch-curl-source.sh).
# Each build starts from an empty folder with TUVO_REPRODUCIBLE on and
# SOURCE_DATE_EPOCH at the commit's time, so two runs give the same bytes.
#
# Usage: scripts/release.sh [VERSION]      (default: the project's version)
# Environment (relative folders are taken from the source folder):
#   TUVO_PACKAGE_CONTACT   the packages' maintainer, "NAME <ADDRESS>"
#   TUVO_DIST_DIR          where the release files go (default dist)
#   TUVO_RELEASE_BUILD_DIR the build folders' parent (default build-release)
#   TUVO_RELEASE_ARCHITECTURES  which of "amd64 arm64" to build (default both)
#   TUVO_RPM_SIGNING_KEY   the GnuPG key (fingerprint or id, in $GNUPGHOME) that
#                          signs the RPM packages; unsigned without it
set -eu
cd "$(dirname "$0")/.."
source_dir=$(pwd)

fail() {
  echo "release: $1" >&2
  exit 1
}

project_version=$(sed -n 's/^project(tuvo-eval VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
version=${1:-$project_version}
version=${version#v}
case $version in
  [0-9]*) ;;
  *) fail "'$version' is not a version such as 1.2.3" ;;
esac
case $version in
  *[!0-9A-Za-z.+~]*) fail "'$version' is not a version such as 1.2.3" ;;
esac
sh scripts/install-deps.sh release
sh scripts/fetch-curl-source.sh

dist=${TUVO_DIST_DIR:-dist}
builds=${TUVO_RELEASE_BUILD_DIR:-build-release}
architectures=${TUVO_RELEASE_ARCHITECTURES:-amd64 arm64}
contact=${TUVO_PACKAGE_CONTACT:-}
if [ -z "$contact" ]; then
  contact="tuvo-eval developers <tuvo-eval@localhost>"
  echo "release: TUVO_PACKAGE_CONTACT is not set: the packages name the placeholder" \
    "maintainer $contact, which lintian refuses" >&2
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) ||
    fail "not a git checkout: set SOURCE_DATE_EPOCH to the release's time"
fi
export SOURCE_DATE_EPOCH
signing_key=${TUVO_RPM_SIGNING_KEY:-}
[ -n "$signing_key" ] ||
  echo "release: TUVO_RPM_SIGNING_KEY is not set: the RPM packages are unsigned," \
    "which rpmlint reports as the error no-signature" >&2
[ "$(dpkg --print-architecture)" = amd64 ] || fail "the release is built on an amd64 host"

# The CMake options that select the compiler of architecture $1.
toolchain_options() {
  case $1 in
    amd64) echo "-DCMAKE_CXX_COMPILER=g++" ;;
    arm64)
      command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 ||
        fail "arm64: no aarch64-linux-gnu-g++ (Debian package g++-aarch64-linux-gnu)"
      [ -f /usr/include/aarch64-linux-gnu/curl/curl.h ] ||
        fail "arm64: no arm64 libcurl headers (dpkg --add-architecture arm64, then libcurl4-openssl-dev:arm64)"
      echo "-DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/aarch64-linux-gnu.cmake"
      ;;
    *) fail "unknown architecture '$1' (amd64 or arm64)" ;;
  esac
}

# Writes the gzipped tarball $2 of folder $1's last component, with fixed
# owners, modes and times, its entries in name order.
reproducible_tarball() {
  tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 \
    --numeric-owner --mode=u+rwX,go=rX -C "$(dirname "$1")" -cf - "$(basename "$1")" |
    gzip -9n >"$2"
}

mkdir -p "$dist"
rm -f "$dist/SHA256SUMS" "$dist/tuvo-eval_${version}_"* "$dist/tuvo-eval-${version}-"*
release_files=""
# Configures and builds architecture $1 in the empty folder $2, with the
# further CMake options $3.
build_program() {
  options=$(toolchain_options "$1")
  echo "== $1: build in $2"
  rm -rf "$2"
  mkdir -p "$2"
  # shellcheck disable=SC2086
  cmake -S "$source_dir" -B "$2" -G Ninja $options $3 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DTUVO_WERROR=ON -DTUVO_REPRODUCIBLE=ON -DTUVO_VERSION="v$version" \
    -DTUVO_PACKAGE_CONTACT="$contact" >"$2/configure.log" 2>&1 ||
    { cat "$2/configure.log" >&2; fail "$1: configure failed"; }
  ninja -C "$2" >"$2/build.log" 2>&1 || { cat "$2/build.log" >&2; fail "$1: build failed"; }
}

# Makes package $3 with cpack generator $2 from build folder $1, into dist.
package() {
  cpack --config "$1/CPackConfig.cmake" -G "$2" -B "$1/$2" >"$1/cpack-$2.log" 2>&1 ||
    { cat "$1/cpack-$2.log" >&2; fail "$3: cpack failed"; }
  cp "$1/$2/$3" "$dist/$3"
}

for arch in $architectures; do
  build="$builds/$arch"
  build_program "$arch" "$build" ""
  deb="tuvo-eval_${version}_${arch}.deb"
  package "$build" DEB "$deb"

  static="$builds/$arch-static"
  build_program "$arch" "$static" "-DTUVO_STATIC=ON"
  case $arch in
    amd64) rpm="tuvo-eval-${version}-1.x86_64.rpm" ;;
    arm64) rpm="tuvo-eval-${version}-1.aarch64.rpm" ;;
  esac
  package "$static" RPM "$rpm"
  if [ -n "$signing_key" ]; then
    sh scripts/sign-rpm.sh "$signing_key" "$dist/$rpm" >"$static/sign.log" 2>&1 ||
      { cat "$static/sign.log" >&2; fail "$rpm: signing failed"; }
  fi

  name="tuvo-eval_${version}_linux_${arch}"
  stage="$static/stage/$name"
  cmake --install "$static" --strip --prefix "$static/install" >/dev/null
  mkdir -p "$stage/bin" "$stage/share/man/man1"
  cp "$static/install/bin/tuvo-eval" "$stage/bin/tuvo-eval"
  cp "$static/install/share/man/man1/tuvo-eval.1.gz" "$stage/share/man/man1/tuvo-eval.1.gz"
  cp -R "$static/install/share/licenses/tuvo-eval" "$stage/licenses"
  cp LICENSE README.md "$stage/"
  reproducible_tarball "$stage" "$dist/$name.tar.gz"
  release_files="$release_files $deb $rpm $name.tar.gz"
done

# shellcheck disable=SC2086
(cd "$dist" && printf '%s\n' $release_files | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
echo "== release $version in $dist:"
(cd "$dist" && cat SHA256SUMS)
