#!/bin/sh
# The comment step with the system's own trust store, as on a Debian or Ubuntu
# runner where neither SSL_CERT_FILE nor SSL_CERT_DIR is set: the static
# program (TUVO_STATIC) against the .deb's program, the usual build's, timed
# by hyperfine in one run against one local HTTPS server. The goal is the
# static program at 1.05 of the .deb's time or less.
#
# The test server's authority has to be in the system's store for this, so
# the script adds it with update-ca-certificates and takes it out again on
# exit: it needs root, and changes /etc/ssl/certs while it runs.
#
# Usage: STATIC=build-static/tuvo-eval sh bench/system_store.sh
# (TUVO_EVAL names the .deb's program, as in the other benchmarks.)
# Needs: hyperfine, jq, ca-certificates (Debian packages of those names).
set -eu
cd "$(dirname "$0")/.."

. bench/lib.sh
runs=${RUNS:-200}
static=${STATIC:-build-static/tuvo-eval}
bench_require system_store.sh hyperfine jq update-ca-certificates
[ -x "$static" ] || { echo "system_store.sh: build $static first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "system_store.sh: needs root, to add the test CA" >&2; exit 1; }

start_server
added=/usr/local/share/ca-certificates/tuvo-bench-ca.crt
# Takes the authority out of the store again, then does lib.sh's clean-up.
remove_ca() {
  rm -f "$added"
  update-ca-certificates --fresh >/dev/null 2>&1 || echo "system_store.sh: run update-ca-certificates --fresh" >&2
  stop_server
  rm -rf "$work"
}
trap remove_ca EXIT
cp "$ca" "$added"
update-ca-certificates >/dev/null 2>&1
echo "store: $(ls /etc/ssl/certs/*.pem | wc -l) certificates"

printf '<h2>Eval results</h2><p>all 40 cases pass</p>\n' >"$work/summary"
export_pull_request
unset SSL_CERT_FILE SSL_CERT_DIR
for program in "$static" "$tuvo"; do
  "$program" --result-location "$work/summary" custom -- /bin/true >/dev/null ||
    { echo "system_store.sh: $program did not post" >&2; exit 1; }
done

hyperfine -N --warmup 20 --runs "$runs" --export-json "$work/times.json" \
  -n static "$static --result-location $work/summary custom -- /bin/true" \
  -n deb "$tuvo --result-location $work/summary custom -- /bin/true"
jq -r '
  .results as [$static, $deb]
  | "median: static \($static.median * 1e3 * 100 | round / 100) ms, .deb \($deb.median * 1e3 * 100 | round / 100) ms, ratio \(($static.median / $deb.median) * 100 | round / 100)"
' "$work/times.json"
