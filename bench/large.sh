#!/bin/sh
# Large summaries: tuvo-eval posting summaries of 1 KiB, 1 MiB and 64 MiB to one
# local HTTPS server (build/tests/e2e/tuvo_test_server), against curl posting
# the same, already encoded body (--data-binary @file) as one process. Runs are
# interleaved by bench/interleave.py, which prints the medians, the ratio and
# each command's peak RSS. The goals: peak RSS at most 1.5 times the summary
# plus 4 MiB, wall time at most 1.2 times curl's, growing linearly.
# Needs: python3, curl, time (Debian packages of those names) and a built
# build/ directory (or the paths in TUVO_EVAL and TUVO_TEST_SERVER).
set -eu
cd "$(dirname "$0")/.."

tuvo=${TUVO_EVAL:-build/tuvo-eval}
server=${TUVO_TEST_SERVER:-build/tests/e2e/tuvo_test_server}
for tool in python3 curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "large.sh: $tool is missing" >&2; exit 1; }
done
for program in "$tuvo" "$server"; do
  [ -x "$program" ] || { echo "large.sh: build $program first" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    exec 3>&-
    wait "$server_pid" || true
    server_pid=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

# The server keeps every request it reads, so each size gets a fresh one; it
# runs until its standard input, the write end held on fd 3, closes.
start_server() {
  rm -f "$work/control"
  mkfifo "$work/control"
  "$server" <"$work/control" >"$work/server.info" 2>>"$work/server.log" &
  server_pid=$!
  exec 3>"$work/control"
  while [ "$(wc -l <"$work/server.info")" -lt 2 ]; do sleep 0.05; done
  base=$(sed -n 1p "$work/server.info")
  ca=$(sed -n 2p "$work/server.info")
}

unset HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy SSL_CERT_DIR
export GITHUB_TOKEN=bench-token
export DRAVIK_PROJECT_USERNAME=octo-org
export DRAVIK_PROJECT_REPONAME=evals
export DRAVIK_PULL_REQUEST=https://github.com/octo-org/evals/pull/42

for size in 1024 1048576 67108864; do
  # An HTML table with quoted attributes, cut to the size; the body is the
  # comment object as tuvo-eval encodes it (the summary is ASCII, so Python's
  # JSON string form is the same).
  python3 - "$size" "$work/summary" "$work/body.json" <<'PY'
import json, sys
size, summary_path, body_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
row = '<tr class="row"><td>case "%d" &amp; friends</td><td>0.%02d</td></tr>\n'
parts, total, i = [], 0, 0
while total < size:
    parts.append(row % (i, i % 100))
    total += len(parts[-1])
    i += 1
text = "".join(parts)[:size]
open(summary_path, "w").write(text)
open(body_path, "w").write(json.dumps({"body": text}, ensure_ascii=False, separators=(",", ":")) + "\n")
PY
  start_server
  export GITHUB_API_URL="$base" SSL_CERT_FILE="$ca"
  if [ "$size" -ge 67108864 ]; then rounds=${ROUNDS_LARGE:-5}; else rounds=${ROUNDS:-100}; fi
  echo "== summary of $size bytes, body of $(wc -c <"$work/body.json") bytes"
  python3 bench/interleave.py -n "$rounds" --warmup 1 \
    "$tuvo --result-location $work/summary custom -- /bin/true" \
    "curl -sS --fail -o /dev/null --cacert $ca -A tuvo-eval/bench -H 'Authorization: Bearer bench-token' -H 'Accept: application/vnd.github.v3+json' -H 'Content-Type: application/json' -H 'Expect:' --data-binary @$work/body.json ${base}repos/octo-org/evals/issues/42/comments"
  stop_server
done
cat "$work/server.log" >&2
