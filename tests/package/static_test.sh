#!/bin/sh
# The static program of a TUVO_STATIC build: no NEEDED library and no
# interpreter; then, in a chroot whose root holds only the program, busybox's
# static shell as /bin/sh, an /etc/hosts naming localhost, /dev/null and the
# test CA as a bundle, it runs an evaluation and posts the summary to the HTTPS test server
# by the name localhost, directly and through tinyproxy (started outside, on
# 127.0.0.1). The same root with the CA at each other place the program looks
# (clients/http/system_trust.h), in the hashed folder, and there beside a
# bundle of another authority, which must lose to the folder; and with none, the
# program posts nothing, says why and exits 1. Skipped (77) when not root.
#
# An arm64 program runs under qemu-aarch64-static, copied into the root (it is
# static too); the evaluation's shell is the host's busybox, which the kernel
# starts natively. Skipped (77) when the emulator is missing.
#
# Usage: static_test.sh BUILD_DIR [PROGRAM]   (default: BUILD_DIR/tuvo-eval)
set -eu
. "$(dirname "$0")/lib.sh"
build_dir=$1
program=${2:-$build_dir/tuvo-eval}

if readelf -d "$program" | grep -q NEEDED; then
  readelf -d "$program" >&2
  fail "the static program names shared libraries"
fi
if readelf -l "$program" | grep -q INTERP; then
  fail "the static program asks for an interpreter"
fi
file "$program" | grep -q 'statically linked' || fail "file does not call $program statically linked"
echo "$(basename "$program"): no NEEDED, no INTERP: $(file -b "$program" | cut -d, -f1-4)"

[ "$(id -u)" -eq 0 ] || skip "not root: the chroot needs root"
# The program's own machine, or the emulator in front of it.
emulator=""
if [ "$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')" = AArch64 ]; then
  emulator=$(command -v qemu-aarch64-static) ||
    skip "no qemu-aarch64-static for the arm64 program (Debian package qemu-user-static)"
fi
busybox=/bin/busybox
file "$busybox" 2>/dev/null | grep -q 'statically linked' ||
  fail "$busybox is missing or not static (Debian package busybox-static)"
command -v tinyproxy >/dev/null 2>&1 || fail "tinyproxy is missing (Debian package tinyproxy)"
# Found here: the runs' own PATH is the root's.
chroot=$(command -v chroot) || fail "chroot is missing (Debian package coreutils)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tuvo-static.XXXXXX")
proxy_pid=""
cleanup() {
  [ -z "$proxy_pid" ] || { kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; }
  stop_test_server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

start_test_server "$build_dir"
port=${base_url#https://127.0.0.1:}
port=${port%/}
api_url="https://localhost:$port/"

# tinyproxy on a free port of 127.0.0.1: a port taken by another process makes
# it exit, and the next try takes another.
for attempt in 1 2 3 4 5; do
  proxy_port=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000))
  cat >"$work/tinyproxy.conf" <<CONF
Port $proxy_port
Listen 127.0.0.1
Allow 127.0.0.1
Timeout 30
MaxClients 16
DisableViaHeader Yes
LogLevel Connect
LogFile "$work/tinyproxy.log"
CONF
  # Not holding fd 3, the test server's standard input, which stops it when closed.
  tinyproxy -d -c "$work/tinyproxy.conf" >"$work/tinyproxy.out" 2>&1 3>&- &
  proxy_pid=$!
  tries=0
  # curl's 000 means nothing answered on the port yet.
  while [ "$(curl -s -o /dev/null -w '%{http_code}' -x "http://127.0.0.1:$proxy_port" \
    http://127.0.0.1:1/ 2>/dev/null || true)" = 000 ] && [ "$tries" -lt 50 ]; do
    kill -0 "$proxy_pid" 2>/dev/null || break
    sleep 0.1
    tries=$((tries + 1))
  done
  kill -0 "$proxy_pid" 2>/dev/null && [ "$tries" -lt 50 ] && break
  kill "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
  proxy_pid=""
done
[ -n "$proxy_pid" ] || { cat "$work/tinyproxy.out" >&2; fail "tinyproxy did not start"; }

# Makes $work/root anew: the program, the shell, /etc/hosts, an empty /tmp,
# /dev/null (the evaluation's standard input), and the test CA at path $1 (a
# bundle, or with $2 "folder" a hashed folder); no CA when $1 is empty.
make_root() {
  root=$work/root
  rm -rf "$root"
  mkdir -p "$root/bin" "$root/etc" "$root/tmp" "$root/dev"
  mknod -m 666 "$root/dev/null" c 1 3
  cp "$program" "$root/tuvo-eval"
  [ -z "$emulator" ] || cp "$emulator" "$root/qemu-aarch64-static"
  cp "$busybox" "$root/bin/sh"
  echo "127.0.0.1 localhost" >"$root/etc/hosts"
  [ -n "$1" ] || return 0
  if [ "${2:-}" = folder ]; then
    mkdir -p "$root$1"
    cp "$ca_file" "$root$1/tuvo-test-ca.pem"
    openssl rehash "$root$1"
  else
    mkdir -p "$(dirname "$root$1")"
    cp "$ca_file" "$root$1"
  fi
}

# Runs the evaluation and the comment step in the root, with the environment
# variables given as arguments added; sets status, out and err.
run_in_root() {
  status=0
  env -i PATH=/bin TZ=UTC GITHUB_TOKEN=t0ken GITHUB_API_URL="$api_url" \
    DRAVIK_PROJECT_USERNAME=octo-org DRAVIK_PROJECT_REPONAME=evals \
    DRAVIK_PULL_REQUEST=https://github.com/octo-org/evals/pull/42 "$@" \
    "$chroot" "$root" ${emulator:+/qemu-aarch64-static} /tuvo-eval --result-location /tmp/summary custom -- \
    /bin/sh -c 'echo ok; echo "<p>hi</p>" > /tmp/summary' \
    >"$work/run.out" 2>"$work/run.err" 3>&- || status=$?
  out=$(cat "$work/run.out")
  err=$(cat "$work/run.err")
}

# The comments the server holds with the evaluation's summary; each call is a
# request the server counts.
comments_held() {
  curl -sS --cacert "$ca_file" -H 'Authorization: Bearer t0ken' \
    "${base_url}repos/octo-org/evals/issues/42/comments?per_page=100" | grep -o '<p>hi</p>' | wc -l
}

# Fails unless the last run exited 0 after the evaluation's output and the
# server now holds one comment more; $1 names the run.
expect_posted() {
  posted=$((posted + 1))
  held=$(comments_held)
  if [ "$status" -ne 0 ] || ! printf '%s\n' "$out" | grep -q '^ok$' || [ "$held" -ne "$posted" ]; then
    printf '%s\n%s\n' "$out" "$err" >&2
    fail "$1: exit $status, $held comments held, not $posted"
  fi
  echo "$1: comment posted"
}

posted=0
make_root /etc/ssl/certs/ca-certificates.crt
run_in_root
expect_posted "direct, /etc/ssl/certs/ca-certificates.crt"

run_in_root HTTPS_PROXY="http://127.0.0.1:$proxy_port"
expect_posted "through tinyproxy"
grep -q "CONNECT localhost:$port " "$work/tinyproxy.log" || {
  cat "$work/tinyproxy.log" >&2
  fail "tinyproxy logged no connection to localhost"
}

for bundle in /etc/pki/tls/certs/ca-bundle.crt /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem \
  /etc/ssl/ca-bundle.pem /etc/ssl/cert.pem; do
  make_root "$bundle"
  run_in_root
  expect_posted "direct, $bundle"
done
make_root /etc/ssl/certs folder
run_in_root
expect_posted "direct, the hashed folder /etc/ssl/certs"

# Debian's layout: the bundle inside the hashed folder. Here the bundle holds
# another authority only, so the comment is posted only if the folder is
# taken first.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=other \
  -days 1 -keyout /dev/null -out "$root/etc/ssl/certs/ca-certificates.crt" 2>/dev/null
run_in_root
expect_posted "direct, the hashed folder before the bundle in it"

make_root ""
run_in_root
expected="tuvo-eval: error: Get \"${api_url}repos/octo-org/evals/pulls/42\": no trusted authorities found; set SSL_CERT_FILE"
if [ "$status" -ne 1 ] || [ "$err" != "$expected" ]; then
  printf '%s\n%s\n' "$out" "$err" >&2
  fail "without trusted authorities: exit $status, not the error line: $expected"
fi
echo "no trusted authorities: exit 1, $err"

# The run without authorities sent nothing: the server saw each posting run's
# GET of the pull request and POST, and a listing after each and this one.
[ "$(comments_held)" -eq "$posted" ] || fail "a comment came without trusted authorities"
stop_test_server >"$work/server.summary"
cat "$work/server.summary"
grep -q "^test server: $((posted * 3 + 1)) requests on " "$work/server.summary" ||
  fail "the server saw other requests than $posted runs' two and $((posted + 1)) listings"
echo "1 passed, 0 failed"
