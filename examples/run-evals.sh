#!/bin/sh
# A stand-in evaluation: prints its progress and writes an HTML summary to
# $EVALS_RESULT_LOCATION (./summary.html when unset), as a real one would.
# Usage: run-evals.sh [--suite NAME]
set -eu

suite=default
while [ "$#" -gt 0 ]; do
  case "$1" in
    --suite)
      [ "$#" -ge 2 ] || { echo "run-evals.sh: --suite needs a name" >&2; exit 2; }
      suite=$2
      shift 2
      ;;
    *)
      echo "run-evals.sh: unknown argument: $1" >&2
      exit 2
      ;;
  esac
done

# The name goes into the HTML, so it is kept to plain characters.
case "$suite" in
  '' | *[!A-Za-z0-9_.-]*)
    echo "run-evals.sh: suite names use letters, digits, '.', '_' and '-'" >&2
    exit 2
    ;;
esac

summary=${EVALS_RESULT_LOCATION:-./summary.html}
echo "running suite $suite"
echo "  answers-cite-sources ... pass"
echo "  refuses-unsafe-requests ... pass"
echo "  stays-under-token-budget ... pass"
echo "3 of 3 passed"

cat >"$summary" <<HTML
<h3>Evaluation results: $suite</h3>
<table>
<tr><th>Case</th><th>Result</th></tr>
<tr><td>answers-cite-sources</td><td>pass</td></tr>
<tr><td>refuses-unsafe-requests</td><td>pass</td></tr>
<tr><td>stays-under-token-budget</td><td>pass</td></tr>
</table>
<p>3 of 3 passed</p>
HTML
