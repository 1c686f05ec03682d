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

. bench/lib.sh
bench_require large.sh python3 curl /usr/bin/time
unset SSL_CERT_DIR

# The server keeps every request it reads, so each size gets a fresh one.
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
  export_pull_request
  export SSL_CERT_FILE="$ca"
  curl_requests "$ca" "$work/body.json"
  if [ "$size" -ge 67108864 ]; then rounds=${ROUNDS_LARGE:-5}; else rounds=${ROUNDS:-100}; fi
  echo "== summary of $size bytes, body of $(wc -c <"$work/body.json") bytes"
  python3 bench/interleave.py -n "$rounds" --warmup 1 \
    "$tuvo --result-location $work/summary custom -- /bin/true" \
    "$post -H 'Expect:'"
  stop_server
done
