#!/bin/sh
# Installs what building needs and is missing (the build tier of
# scripts/install-deps.sh), builds tuvo-eval without its tests and runs it on
# the example evaluation, which writes an HTML summary. Without GITHUB_TOKEN and
# the pull-request variables the comment is skipped, as outside a pull-request
# build.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF >/dev/null
ninja -C build tuvo-eval >/dev/null
summary_dir=$(mktemp -d)
trap 'rm -rf "$summary_dir"' EXIT
EVALS_RESULT_LOCATION="$summary_dir/summary.html" \
  build/tuvo-eval custom -- examples/run-evals.sh --suite smoke
echo "--- summary written by the evaluation:"
cat "$summary_dir/summary.html"
