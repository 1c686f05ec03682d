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

tuvo=${TUVO_EVAL:-build/tuvo-eval}
server=${TUVO_TEST_SERVER:-build/tests/e2e/tuvo_test_server}
runs=${RUNS:-500}
for tool in hyperfine jq curl; do
  command -v "$tool" >/dev/null || { echo "comment.sh: $tool is missing" >&2; exit 1; }
done
for program in "$tuvo" "$server"; do
  [ -x "$program" ] || { echo "comment.sh: build $program first" >&2; exit 1; }
done

work=$(mktemp -d)
mkfifo "$work/control"
# The server runs until its standard input, the write end held on fd 3, closes.
"$server" <"$work/control" >"$work/server.info" 2>"$work/server.log" &
server_pid=$!
exec 3>"$work/control"
trap 'exec 3>&-; wait "$server_pid" || true; cat "$work/server.log" >&2; rm -rf "$work"' EXIT
while [ "$(wc -l <"$work/server.info")" -lt 2 ]; do sleep 0.05; done
base=$(sed -n 1p "$work/server.info")
ca=$(sed -n 2p "$work/server.info")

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

unset HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy
export GITHUB_TOKEN=bench-token
export DRAVIK_PROJECT_USERNAME=octo-org
export DRAVIK_PROJECT_REPONAME=evals
export DRAVIK_PULL_REQUEST=https://github.com/octo-org/evals/pull/42
export GITHUB_API_URL="$base"
export SSL_CERT_FILE="$ca"

common="-sS --fail -o /dev/null --cacert $ca -A tuvo-eval/bench -H 'Authorization: Bearer bench-token'"
get="curl $common -H 'Accept: application/vnd.github.symmetra-preview+json, application/vnd.github.sailor-v-preview+json' ${base}repos/octo-org/evals/pulls/42"
post="curl $common -H 'Accept: application/vnd.github.v3+json' -H 'Content-Type: application/json' --data-binary @$work/body.json ${base}repos/octo-org/evals/issues/42/comments"

# curl as one process: --next starts the second request on the same connection.
next="curl $common -H 'Accept: application/vnd.github.symmetra-preview+json, application/vnd.github.sailor-v-preview+json' ${base}repos/octo-org/evals/pulls/42 --next $common -H 'Accept: application/vnd.github.v3+json' -H 'Content-Type: application/json' --data-binary @$work/body.json ${base}repos/octo-org/evals/issues/42/comments"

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
