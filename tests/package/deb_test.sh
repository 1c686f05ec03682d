#!/bin/sh
# Builds the .deb from a configured build directory, unpacks it with dpkg-deb
# into a temporary folder and runs the unpacked program: its version and one
# evaluation that writes a summary (the comment is skipped without a token).
# The installed program must be stripped: no debug sections, and ask for no
# glibc symbol newer than 2.35.
set -eu
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(basename "$deb"); Depends: $depends"
case $depends in
  *libc6*) ;;
  *) echo "FAIL: dependencies were not computed" >&2; exit 1 ;;
esac
# libcurl is loaded at run time, so the package must name it itself.
case $depends in
  *"libcurl4 (>= 7.80.0)"*) ;;
  *) echo "FAIL: the package does not depend on libcurl4" >&2; exit 1 ;;
esac

dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/tuvo-eval"
test -f "$work/root/usr/share/man/man1/tuvo-eval.1.gz" || { echo "FAIL: no man page" >&2; exit 1; }
echo "installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB; program: $(wc -c <"$program") bytes"
if readelf -S --wide "$program" | grep -q '\.debug_'; then
  echo "FAIL: the installed program carries debug sections:" >&2
  readelf -S --wide "$program" | grep '\.debug_' >&2
  exit 1
fi

# Ubuntu 22.04 has glibc 2.35: the program may ask for no newer symbol version.
newest_glibc=$(readelf --dyn-syms --wide "$program" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
echo "newest glibc symbol version: $newest_glibc"
if [ "$(printf 'GLIBC_2.35\n%s\n' "$newest_glibc" | sort -V | tail -n 1)" != GLIBC_2.35 ]; then
  echo "FAIL: the program needs $newest_glibc, newer than glibc 2.35" >&2
  exit 1
fi

version=$("$program" --version)
[ "$version" = "v0.0.1" ] || { echo "FAIL: --version printed '$version'" >&2; exit 1; }

out=$(env -i PATH=/usr/bin:/bin "$program" --result-location "$work/summary.html" \
  custom -- /bin/sh -c 'echo evaluating; printf "<p>ok</p>" > "$0"' "$work/summary.html")
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -q '^evaluating$' || { echo "FAIL: no evaluation output" >&2; exit 1; }
printf '%s\n' "$out" | grep -q '"msg":"no github token provided, skipping comment on PR"' ||
  { echo "FAIL: the summary was not handed on" >&2; exit 1; }
echo "1 passed, 0 failed"
