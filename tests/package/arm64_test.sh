#!/bin/sh
# Runs the arm64 program of the release in folder DIST under
# qemu-aarch64-static, with the arm64 libcurl4 installed beside the host's
# (Debian multiarch), where its dlopen of libcurl.so.4 finds it. Checks the
# .deb's fields first. Then --version, a command-line error with its help
# screen and --help, each the same bytes as the host program of BUILD_DIR
# prints, and one update-mode evaluation that posts its summary to the HTTPS
# test server; the host program, run after it, finds that comment unchanged.
# The evaluation command, /bin/sh, is a host program: the kernel starts it.
# Skips (77) with one line where the arm64 package, the emulator or the arm64
# libraries are missing.
set -eu
. "$(dirname "$0")/lib.sh"
build_dir=$1
dist=$2

deb=$(ls "$dist"/tuvo-eval_*_arm64.deb 2>/dev/null || true)
[ -n "$deb" ] || skip "no arm64 package in $dist: the release test built amd64 only"
qemu=$(command -v qemu-aarch64-static || true)
[ -n "$qemu" ] || skip "no qemu-aarch64-static (Debian package qemu-user-static)"
[ -e /lib/ld-linux-aarch64.so.1 ] && [ -e /usr/lib/aarch64-linux-gnu/libcurl.so.4 ] ||
  skip "no arm64 libcurl4 (dpkg --add-architecture arm64, then apt-get install libcurl4:arm64)"

[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "$(basename "$deb") is not Architecture: arm64"
check_depends "$deb"
work=$(mktemp -d)
server_pid=""
trap 'stop_test_server >/dev/null; rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/tuvo-eval"
machine=$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')
[ "$machine" = AArch64 ] || fail "the arm64 package's program is built for '$machine'"
check_installable_program "$program"
host_program="$build_dir/tuvo-eval"

# Runs "$@" with program $1 (under the emulator when it is the arm64 one) in an
# empty environment but for the variables of "env" before it, and saves its
# standard output, standard error and exit status in $work/$2.*.
run_as() {
  runner=$1
  name=$2
  shift 2
  status=0
  if [ "$runner" = arm64 ]; then
    set -- "$qemu" "$program" "$@"
  else
    set -- "$host_program" "$@"
  fi
  env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C COLUMNS=80 $run_env "$@" \
    >"$work/$name.out" 2>"$work/$name.err" </dev/null 3>&- || status=$?
  echo "$status" >"$work/$name.status"
}

# Fails unless the arm64 and the host program printed and returned the same
# for the arguments "$@".
same_as_host() {
  run_env=""
  run_as arm64 arm64 "$@"
  run_as host host "$@"
  for part in out err status; do
    cmp -s "$work/arm64.$part" "$work/host.$part" || {
      diff "$work/host.$part" "$work/arm64.$part" >&2 || true
      fail "tuvo-eval $*: the arm64 program's standard $part differs from the host's"
    }
  done
  echo "tuvo-eval $*: status $(cat "$work/arm64.status"), $(wc -c <"$work/arm64.out") + $(wc -c <"$work/arm64.err") bytes, as the host's"
}

same_as_host --version
grep -qx 'v[0-9].*' "$work/arm64.out" || fail "--version printed $(cat "$work/arm64.out")"
same_as_host custom --no-such-flag
[ "$(cat "$work/arm64.status")" = 1 ] || fail "a command-line error did not exit 1"
grep -q '^Usage:' "$work/arm64.out" || fail "a command-line error did not show the help screen"
same_as_host custom --help

start_test_server "$build_dir"
summary="$work/summary.html"
run_env="GITHUB_TOKEN=t0ken GITHUB_API_URL=$base_url SSL_CERT_FILE=$ca_file
DRAVIK_PROJECT_USERNAME=octo-org DRAVIK_PROJECT_REPONAME=evals
DRAVIK_PULL_REQUEST=https://github.com/octo-org/evals/pull/42 TUVO_EVAL_COMMENT_MODE=update"
evaluation="echo evaluating; printf '<p>caf\303\251 \342\234\223</p>\n<table><tr><td>a&b</td></tr></table>' >\"\$0\""
started=$(date +%s)
run_as arm64 arm64-post --result-location "$summary" custom -- /bin/sh -c "$evaluation" "$summary"
echo "arm64 evaluation under the emulator: $(($(date +%s) - started)) s"
cat "$work/arm64-post.out" "$work/arm64-post.err"
[ "$(cat "$work/arm64-post.status")" = 0 ] || fail "the arm64 program exited with $(cat "$work/arm64-post.status")"
grep -q '^evaluating$' "$work/arm64-post.out" || fail "no evaluation output"
grep -q '"msg":"comment on PR created"' "$work/arm64-post.out" || fail "no comment was created"

run_as host host-check --result-location "$summary" custom -- /bin/sh -c "$evaluation" "$summary"
cat "$work/host-check.out" "$work/host-check.err"
grep -q '"msg":"comment on PR unchanged"' "$work/host-check.out" ||
  fail "the host program did not find the arm64 program's comment unchanged"
stop_test_server
echo "1 passed, 0 failed"
