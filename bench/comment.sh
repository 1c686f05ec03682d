#!/bin/sh
# Cost of the whole comment step: `tuvo-eval custom -- /bin/true` reading a
# pull request and posting a summary (one process, one connection, one TLS
# handshake), against the curl command making the same GET and POST as two
# processes, both timed by hyperfine in one run against one local HTTPS server
# (build/tests/e2e/tuvo_test_server). Prints the medians and the ratios; the
# goal is tuvo-eval at 0.7 of curl's time or less. curl making both requests as
# one process (--next, one connection) is timed as well.
#
# Then the same run with retries allowed and none needed, against the default
# run (the goal is the same time within noise), and a dry run, against a run
# without token (the goal is no more).
#
# Then the living comment, against a server that keeps the comments
# (tuvo_test_server --store): an update-mode run that finds its comment on the
# first page and PATCHes it (the summary changes before every run), one that
# finds it unchanged, and a create-mode run on the same server; the goal is at
# most 1.3 times the create-mode run for each. Then a replace-mode run that
# posts, reads one page and hides one older comment, against a create-mode run
# on a store that keeps the newest two comments; the same goal. Last, the peak
# resident memory of an update-mode run whose first page holds 100 comments of
# 65536 four-byte characters (26 MB), against a create-mode run on that server;
# the goal is no more than one copy of the page.
# Needs: hyperfine, jq, curl (Debian packages of those names) and a built
# build/ directory (or the paths in TUVO_EVAL and TUVO_TEST_SERVER).
set -eu
cd "$(dirname "$0")/.."

. bench/lib.sh
runs=${RUNS:-500}
bench_require comment.sh hyperfine jq curl /usr/bin/time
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

hyperfine --warmup 20 --runs "$runs" --export-json "$work/settings.json" \
  -n default "$tuvo --result-location $work/summary custom -- /bin/true" \
  -n retries "TUVO_EVAL_RETRIES=3 $tuvo --result-location $work/summary custom -- /bin/true" \
  -n dry-run "TUVO_EVAL_DRY_RUN=1 $tuvo --result-location $work/summary custom -- /bin/true" \
  -n no-token "GITHUB_TOKEN= $tuvo --result-location $work/summary custom -- /bin/true"
jq -r '
  def ms: . * 1e3 * 100 | round / 100;
  def ratio($a; $b): ($a / $b) * 100 | round / 100;
  .results as [$default, $retries, $dry, $none]
  | "median: default \($default.median | ms) ms, retries \($retries.median | ms) ms, dry-run \($dry.median | ms) ms, no-token \($none.median | ms) ms",
    "ratio: retries \(ratio($retries.median; $default.median)) against default, dry-run \(ratio($dry.median; $none.median)) against no-token"
' "$work/settings.json"

stop_server
start_server --store
export SSL_CERT_FILE="$ca"
export GITHUB_API_URL="$base"
run="$tuvo --result-location"
# The PATCH row's summary gets a new last line before each run.
stamp="date +%s%N >$work/stamp && cat $work/summary $work/stamp >$work/summary-patch"
sh -c "$stamp"
# The update rows run first, so their comments stay the first two of page 1.
hyperfine --warmup 20 --runs "$runs" --export-json "$work/update.json" \
  --prepare "$stamp" --prepare true --prepare true \
  -n update-patch "TUVO_EVAL_COMMENT_MODE=update TUVO_EVAL_COMMENT_KEY=patch $run $work/summary-patch custom -- /bin/true" \
  -n update-unchanged "TUVO_EVAL_COMMENT_MODE=update TUVO_EVAL_COMMENT_KEY=same $run $work/summary custom -- /bin/true" \
  -n create "$run $work/summary custom -- /bin/true"
jq -r '
  def ms: . * 1e3 * 100 | round / 100;
  def ratio($a; $b): ($a / $b) * 100 | round / 100;
  .results as [$patch, $same, $create]
  | "median: update-patch \($patch.median | ms) ms, update-unchanged \($same.median | ms) ms, create \($create.median | ms) ms",
    "ratio: update-patch \(ratio($patch.median; $create.median)), update-unchanged \(ratio($same.median; $create.median)) against create"
' "$work/update.json"

stop_server
# The store keeps the newest two comments: each replace-mode run posts, reads
# the one page and hides the comment of the run before, as in the usual case.
start_server --store --keep 2
export SSL_CERT_FILE="$ca"
export GITHUB_API_URL="$base"
hyperfine --warmup 20 --runs "$runs" --export-json "$work/replace.json" \
  -n replace "TUVO_EVAL_COMMENT_MODE=replace $run $work/summary custom -- /bin/true" \
  -n create "$run $work/summary custom -- /bin/true"
jq -r '
  def ms: . * 1e3 * 100 | round / 100;
  def ratio($a; $b): ($a / $b) * 100 | round / 100;
  .results as [$replace, $create]
  | "median: replace \($replace.median | ms) ms, create \($create.median | ms) ms",
    "ratio: replace \(ratio($replace.median; $create.median)) against create"
' "$work/replace.json"

stop_server
start_server --store --preload 100:65536
export SSL_CERT_FILE="$ca"
export GITHUB_API_URL="$base"
page=$(curl -sS --cacert "$ca" -H 'Authorization: Bearer bench-token' \
  "${base}repos/octo-org/evals/issues/42/comments?per_page=100" | wc -c)
# The peak resident memory of a run, in KiB; a failed run stops the script.
peak() {
  /usr/bin/time -o "$work/peak" -f %M "$@" >/dev/null || { echo "comment.sh: $* failed" >&2; exit 1; }
  cat "$work/peak"
}
create_kib=$(peak $run "$work/summary" custom -- /bin/true)
# The first update run creates its comment on page 2; the later ones read
# both pages and find it unchanged.
update_kib=0
for i in 1 2 3 4 5; do
  kib=$(TUVO_EVAL_COMMENT_MODE=update peak $run "$work/summary" custom -- /bin/true)
  [ "$kib" -gt "$update_kib" ] && update_kib=$kib
done
echo "page of 100 largest comments: $page bytes"
echo "peak RSS: update $update_kib KiB, create $create_kib KiB," \
  "difference $((update_kib - create_kib)) KiB against the page's $((page / 1024)) KiB"
