#!/bin/sh
# Start-up cost of tuvo-eval around a trivial evaluation: hyperfine times
# `tuvo-eval custom /bin/true` against `env /bin/true` (another program that
# just execs its argument), prints both medians and their ratio, then each
# command's peak resident set size from GNU time (%M, in KiB).
# Needs: hyperfine, jq, time (Debian packages of those names) and a built
# build/tuvo-eval (or the path in TUVO_EVAL).
set -eu
cd "$(dirname "$0")/.."

tuvo=${TUVO_EVAL:-build/tuvo-eval}
runs=${RUNS:-1000}
for tool in hyperfine jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "startup.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$tuvo" ] || { echo "startup.sh: build $tuvo first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An empty summary: the run reads it and stops there, whatever /results holds.
: >"$work/summary"
export EVALS_RESULT_LOCATION="$work/summary"

# --shell=none starts each command directly, so no shell start-up is measured.
hyperfine --shell=none --warmup 50 --runs "$runs" --export-json "$work/times.json" \
  "$tuvo custom /bin/true" "env /bin/true"

jq -r '
  .results as [$tuvo, $env]
  | "median: tuvo-eval \($tuvo.median * 1e6 | round) us, env \($env.median * 1e6 | round) us, ratio \(($tuvo.median / $env.median) * 100 | round / 100)"
' "$work/times.json"

# Peak RSS, the largest of a few runs of each.
peak() {
  max=0
  for _ in 1 2 3 4 5; do
    kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
    [ "$kib" -gt "$max" ] && max=$kib
  done
  echo "$max"
}
echo "peak RSS: tuvo-eval $(peak "$tuvo" custom /bin/true) KiB, env $(peak env /bin/true) KiB"
