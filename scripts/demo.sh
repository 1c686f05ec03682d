#!/bin/sh
# Installs what is missing, builds tuvo-eval and runs it on the example
# evaluation, which writes an HTML summary. Without GITHUB_TOKEN and the
# pull-request variables the comment is skipped, as outside a pull-request build.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build tuvo-eval >/dev/null
summary_dir=$(mktemp -d)
trap 'rm -rf "$summary_dir"' EXIT
EVALS_RESULT_LOCATION="$summary_dir/summary.html" \
  build/tuvo-eval custom -- examples/run-evals.sh --suite smoke
echo "--- summary written by the evaluation:"
cat "$summary_dir/summary.html"
