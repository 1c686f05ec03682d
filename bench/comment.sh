#!/bin/sh
# Cost of the whole comment step: `tuvo-eval custom -- /bin/true` reading a
# pull request and posting a summary (one process, one connection, one TLS
# handshake), against the curl command making the same GET and POST as two
# processes, both timed by hyperfine in one run against one local HTTPS server
# (build/tests/e2e/tuvo_test_server). Prints the medians and the ratios; the
# goal is tuvo-eval at 0.7 of curl's time or less. curl making both requests as
# one process (--next, one connection) is timed as well.
# Needs: hyperfine, jq, curl (Debian packages of those names) and a built
# build/ directory (or the paths in TUVO_EVAL and TUVO_TEST_SERVER).
set -eu
cd "$(dirname "$0")/.."

. bench/lib.sh
runs=${RUNS:-500}
bench_require comment.sh hyperfine jq curl
start_server

# A summary of a realistic size: a 40-row HTML table.
{
  echo "<h2>Eval results</h2><table><tr><th>case</th><th>score</th></tr>"
  i=1
  while [ "$i" -le 40 ]; do
    echo "<tr><td>case-$i &amp; friends</td><td>0.9$i</td></tr>"
    i=$((i + 1))
  done
  echo "</table>"
} >"$work/summary"
jq -Rsc '{body: .}' "$work/summary" >"$work/body.json"

export_pull_request
export SSL_CERT_FILE="$ca"
curl_requests "$ca" "$work/body.json"

# Every command goes through the shell; hyperfine subtracts its start-up time.
hyperfine --warmup 20 --runs "$runs" --export-json "$work/times.json" \
  -n tuvo-eval "$tuvo --result-location $work/summary custom -- /bin/true" \
  -n curl "$get && $post" \
  -n curl-next "$next"

echo "nproc: $(nproc)"
jq -r '
  def ms: . * 1e3 * 100 | round / 100;
  def ratio($a; $b): ($a / $b) * 100 | round / 100;
  .results as [$tuvo, $curl, $next]
  | "median: tuvo-eval \($tuvo.median | ms) ms, curl GET && curl POST \($curl.median | ms) ms, curl GET --next POST \($next.median | ms) ms",
    "ratio: \(ratio($tuvo.median; $curl.median)) against two curl processes, \(ratio($tuvo.median; $next.median)) against one"
' "$work/times.json"
