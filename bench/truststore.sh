#!/bin/sh
# Cost of the trust store in the comment step, with a store of the system's
# size: a hashed folder of the system's certificates plus the test CA, given to
# tuvo-eval through SSL_CERT_DIR (as /etc/ssl/certs is used when nothing is
# set), against the curl command making the same GET and POST as two processes
# with a bundle of the same certificates (--cacert), as OpenSSL 3 parses every
# certificate of a bundle in every process. Counts instructions with callgrind
# (stable on a noisy machine), then times both with hyperfine; the goal is
# tuvo-eval at 0.5 of curl or less.
# Needs: valgrind, hyperfine, jq, curl, openssl, bc (Debian packages of those names)
# and a built build/ directory (or the paths in TUVO_EVAL and TUVO_TEST_SERVER).
set -eu
cd "$(dirname "$0")/.."

. bench/lib.sh
runs=${RUNS:-200}
bench_require truststore.sh valgrind hyperfine jq curl openssl bc
start_server

# The same certificates twice: as a hashed folder and as one bundle.
mkdir "$work/store"
for cert in /etc/ssl/certs/*.pem "$ca"; do
  cp -L "$cert" "$work/store/"
done
openssl rehash "$work/store"
cat "$work"/store/*.pem >"$work/bundle.pem"
echo "store: $(ls "$work"/store/*.pem | wc -l) certificates"

printf '<h2>Eval results</h2><p>all 40 cases pass</p>\n' >"$work/summary"
printf '{"body":"<h2>Eval results</h2><p>all 40 cases pass</p>\\n"}\n' >"$work/body.json"

export_pull_request
unset SSL_CERT_FILE
export SSL_CERT_DIR="$work/store"
curl_requests "$work/bundle.pem" "$work/body.json"

# Instructions of one run of a command (the shell's own are not counted: it
# execs the last command, and callgrind follows no other child).
instructions() {
  sh -c "valgrind --tool=callgrind --callgrind-out-file=/dev/null $1" 2>&1 >/dev/null |
    sed -n 's/^==[0-9]*== Collected : //p'
}
tuvo_ir=$(instructions "$tuvo --result-location $work/summary custom -- /bin/true")
# For comparison: tuvo-eval loading the same certificates as a bundle.
bundle_ir=$(SSL_CERT_FILE="$work/bundle.pem" SSL_CERT_DIR= instructions \
  "$tuvo --result-location $work/summary custom -- /bin/true")
get_ir=$(instructions "$get")
post_ir=$(instructions "$post")
echo "nproc: $(nproc)"
echo "instructions: tuvo-eval $tuvo_ir, curl GET $get_ir + curl POST $post_ir" \
  "ratio $(echo "scale=3; $tuvo_ir / ($get_ir + $post_ir)" | bc);" \
  "tuvo-eval with the bundle as SSL_CERT_FILE $bundle_ir"

hyperfine --warmup 10 --runs "$runs" --export-json "$work/times.json" \
  -n tuvo-eval "$tuvo --result-location $work/summary custom -- /bin/true" \
  -n curl "$get && $post"
jq -r '
  .results as [$tuvo, $curl]
  | "median: tuvo-eval \($tuvo.median * 1e3 * 100 | round / 100) ms, curl GET && curl POST \($curl.median * 1e3 * 100 | round / 100) ms, ratio \(($tuvo.median / $curl.median) * 100 | round / 100)"
' "$work/times.json"
