#!/bin/sh
# Builds the .deb from a configured build directory as deb_test.sh does,
# debootstraps a minimal Debian 13 (trixie) tree and installs the package there
# with apt-get, so that its libcurl4 dependency is met by trixie's libcurl4t64.
# Then runs one evaluation with the installed program inside the tree that
# posts its summary to the HTTPS test server on the host's loopback.
# The archive is the host's own bookworm main mirror from its apt sources, or
# TUVO_DEBIAN_MIRROR. Skips (77) when not root, without debootstrap or chroot,
# or when the archive cannot be reached. Needs no mounts inside the tree.
set -eu
. "$(dirname "$0")/lib.sh"
build_dir=$1
suite=trixie
started=$(date +%s)

# Prints the log file $2 and fails with the message $1.
fail_with_log() {
  cat "$2" >&2
  fail "$1"
}

# The first URI of an enabled deb822 source of suite bookworm, component main.
mirror_from_sources() {
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && cat "$file" && echo
  done | awk '
    function has(list, word) { return index(" " list " ", " " word " ") > 0 }
    function flush() {
      if (!found && has(field["types"], "deb") && has(field["suites"], "bookworm") &&
          has(field["components"], "main") && !has(tolower(field["enabled"]), "no") &&
          split(field["uris"], uris, " ") > 0) {
        print uris[1]
        found = 1
      }
      split("", field)
      key = ""
    }
    { gsub(/[ \t]+/, " ") }
    /^#/ { next }
    /^ ?$/ { flush(); next }
    /^ / { if (key != "") field[key] = field[key] $0; next }
    {
      colon = index($0, ":")
      key = tolower(substr($0, 1, colon - 1))
      field[key] = " " substr($0, colon + 1)
    }
    END { flush() }'
}

# The URI of the first "deb URI bookworm main" line of the one-line sources.
mirror_from_list() {
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '
    $1 != "deb" || found { next }
    {
      i = 2
      if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) != "bookworm") next
      for (c = i + 2; c <= NF; c++) if ($c == "main") { print $i; found = 1; next }
    }'
}

[ "$(id -u)" -eq 0 ] || skip "not root: debootstrap and chroot need root"
command -v debootstrap >/dev/null 2>&1 || skip "debootstrap is not installed"
command -v chroot >/dev/null 2>&1 || skip "chroot is not installed"
mirror=${TUVO_DEBIAN_MIRROR:-}
[ -n "$mirror" ] || mirror=$(mirror_from_sources)
[ -n "$mirror" ] || mirror=$(mirror_from_list)
[ -n "$mirror" ] || skip "no bookworm main mirror in the apt sources; set TUVO_DEBIAN_MIRROR"
mirror=${mirror%/}
wget -q -T 10 -t 1 -O /dev/null "$mirror/dists/$suite/Release" ||
  skip "debootstrap cannot reach the Debian archive at $mirror"

# Runs "$@" with a limit of $1 seconds in the background and waits for it, so
# that a signal to this script ends the step at once (timeout passes it on to
# the step's whole process group).
run_step() {
  limit=$1
  shift
  timeout -k 10 "$limit" "$@" &
  step_pid=$!
  step_status=0
  wait "$step_pid" || step_status=$?
  step_pid=""
  return "$step_status"
}

work=$(mktemp -d)
tree="$work/tree"
step_pid=""
server_pid=""
cleanup() {
  if [ -n "$step_pid" ]; then
    kill "$step_pid" 2>/dev/null || true
    wait "$step_pid" 2>/dev/null || true
  fi
  exec 3>&-
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  # debootstrap mounts /proc and /sys in the tree while it runs; a stopped one
  # may leave them behind. Innermost first, so that the tree can go.
  awk -v prefix="$tree/" 'index($2, prefix) == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r point; do umount -l "$point" || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb"); Depends: $(dpkg-deb -f "$deb" Depends)"

echo "debootstrap --variant=minbase $suite from $mirror"
step=$(date +%s)
run_step 150 debootstrap --variant=minbase "$suite" "$tree" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || {
  [ -f "$tree/debootstrap/debootstrap.log" ] && tail -n 40 "$tree/debootstrap/debootstrap.log" >&2
  fail_with_log "debootstrap of $suite failed" "$work/debootstrap.log"
}
echo "debootstrap: $(($(date +%s) - step)) s"

cp /etc/resolv.conf "$tree/etc/resolv.conf"
cp "$deb" "$tree/"
step=$(date +%s)
install='cd / && apt-get update && apt-get install -y ./tuvo-eval_*.deb'
run_step 120 chroot "$tree" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  DEBIAN_FRONTEND=noninteractive sh -c "$install" >"$work/apt.log" 2>&1 ||
  fail_with_log "apt-get could not install $(basename "$deb") on $suite" "$work/apt.log"
echo "apt-get update and install: $(($(date +%s) - step)) s"

# The installed version of package $1 in the tree, or nothing.
installed_version() {
  chroot "$tree" dpkg-query -W -f='${Status} ${Version}\n' "$1" 2>/dev/null |
    sed -n 's/^install ok installed //p'
}
curl_version=$(installed_version libcurl4t64)
[ -n "$curl_version" ] ||
  fail_with_log "libcurl4t64 is not installed in the $suite tree" "$work/apt.log"
echo "$suite: libcurl4t64 $curl_version, libc6 $(installed_version libc6)"

start_test_server "$build_dir"
cp "$ca_file" "$tree/ca.pem"

# Update mode logs the created comment: the server sees the GET of the pull
# request, the GET of its comments, the POST, and one more GET of the comments
# that looks for an older comment of a concurrent run.
status=0
run_step 60 chroot "$tree" env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C GITHUB_TOKEN=t0ken \
  GITHUB_API_URL="$base_url" SSL_CERT_FILE=/ca.pem DRAVIK_PROJECT_USERNAME=octo-org \
  DRAVIK_PROJECT_REPONAME=evals DRAVIK_PULL_REQUEST=https://github.com/octo-org/evals/pull/42 \
  TUVO_EVAL_COMMENT_MODE=update /usr/bin/tuvo-eval --result-location /tmp/summary.html \
  custom -- /bin/sh -c 'echo evaluating; printf "<p>ok</p>" > "$0"' /tmp/summary.html \
  >"$work/run.out" 2>&1 3>&- || status=$?
out=$(cat "$work/run.out")
printf '%s\n' "$out"
stop_test_server
[ "$status" -eq 0 ] || fail "the installed program exited with $status"
printf '%s\n' "$out" | grep -q '^evaluating$' || fail "no evaluation output"
printf '%s\n' "$out" | grep -q '"msg":"comment on PR created"' || fail "no comment was created"
grep -q '^test server: 4 requests on ' "$work/server.err" ||
  fail "the server did not see the pull request's GET, the comment's POST and the two listings"
echo "whole test: $(($(date +%s) - started)) s"
echo "1 passed, 0 failed"
