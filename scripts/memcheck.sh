#!/bin/sh
# Runs the end-to-end tests of tuvo-eval with every start of the program under
# valgrind memcheck: success without a token, comments posted, every error
# kind of the comment step, retries, warn mode and dry runs, failing children,
# the command-line paths, output through full non-blocking pipes. Fails on any
# invalid access, use of uninitialised memory, or definite or indirect leak in
# any run, and on any failed test. Memory that is still reachable at exit
# (libcurl's and OpenSSL's tables, the logger) is not a leak; "possibly lost"
# blocks are not counted either, as libraries keep interior pointers.
#
# Usage: scripts/memcheck.sh [BUILD_DIR]   (default: build, a plain g++ build)
# MEMCHECK_JOBS sets how many test processes run at once (default: cores, at most 16).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}

if ! command -v valgrind >/dev/null 2>&1; then
  echo "memcheck: valgrind is not installed (apt-get install valgrind)" >&2
  exit 1
fi
cmake -S . -B "$build" -G Ninja -DTUVO_WERROR=ON -DBUILD_TESTING=ON >/dev/null
# Sanitizer runtimes and valgrind cannot share a process.
if grep -q '^TUVO_SANITIZE:STRING=..*' "$build/CMakeCache.txt"; then
  echo "memcheck: $build is a sanitizer build; give a plain one" >&2
  exit 1
fi
ninja -C "$build" tuvo-eval tuvo_e2e_tests
tests="$build/tests/e2e/tuvo_e2e_tests"

logs=$(mktemp -d "${TMPDIR:-/tmp}/tuvo-memcheck.XXXXXX")
trap 'rm -rf "$logs"' EXIT
# One log per process; the program's output stays where the tests expect it.
export TUVO_E2E_WRAPPER="valgrind -q --tool=memcheck --error-exitcode=99 --leak-check=full \
--show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect --track-fds=no \
--num-callers=40 --log-file=$logs/memcheck.%p.log"

# Tests whose assertions hold under valgrind too.
checked='GithubCommentTest.*:GithubRedirectTest.*:SummaryPostingTest.*:RobustnessTest.*'
checked="$checked:RunTest.*:CommandLineTest.*:HelpTest.*:NonBlockingOutputTest.*"
# The other SignalTest cases start a shell or unshare, which would run under
# valgrind instead of the program.
checked="$checked:SignalTest.TerminationIsPassedOnToTheChildAndReported"
checked="$checked:LivingCommentTest.*:CommentLimitTest.*:CommentOnFailureTest.*"
checked="$checked:CommentSettingsTest.*:CommitTest.*:ReplaceModeTest.*"
checked="$checked:RetryTest.*:DefaultRetryTest.*:WarnModeTest.*:DryRunTest.*"
# Left out, as valgrind itself changes what they observe: with standard output
# closed, valgrind's log file takes descriptor 1, so writes there succeed; and
# the child's environment gains valgrind's LD_PRELOAD and friends.
checked="$checked-HelpTest.AFailedHelpWriteIsACommandLineError"
checked="$checked:RunTest.ChildGetsEachVariableOnceWithItsLastValue"
checked="$checked:RunTest.ReportsHowTheChildEnded"
# A child that cannot be executed exits 127 under valgrind (see below), which
# counts as a failed evaluation; and eight runs at once under valgrind no
# longer overlap as the race test needs.
checked="$checked:CommentOnFailureTest.ACommandThatNeverStartedPostsNothing"
checked="$checked:LivingCommentTest.ConcurrentRunsLeaveOneComment"
# The server starts listening 0.5 s after the evaluation ends, meant to fall
# between the program's refused first connect and its retry; under valgrind,
# loading libcurl and OpenSSL takes seconds, so the first connect comes after
# the server listens and there is nothing to retry.
checked="$checked:RetryTest.ARefusedConnectionIsTriedAgain"
# Run for the memory checks alone: valgrind turns posix_spawn's vfork into a
# fork, so a child that cannot be executed shows as exit status 127 instead of
# the exec error; its other cases (exit statuses, signals) are unaffected.
memory_only='RunTest.ReportsHowTheChildEnded'

jobs=${MEMCHECK_JOBS:-$(nproc)}
[ "$jobs" -gt 16 ] && jobs=16
start=$(date +%s)
pids=""
shard=0
while [ "$shard" -lt "$jobs" ]; do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
    "$tests" --gtest_filter="$checked" >"$logs/shard.$shard.out" 2>&1 &
  pids="$pids $!"
  shard=$((shard + 1))
done
"$tests" --gtest_filter="$memory_only" >"$logs/memory-only.out" 2>&1 &
memory_only_pid=$!

failed=0
shard=0
for pid in $pids; do
  if ! wait "$pid"; then
    echo "memcheck: tests failed in shard $shard:" >&2
    grep -E '^\[  FAILED  \]|Failure' "$logs/shard.$shard.out" >&2 || true
    failed=1
  fi
  shard=$((shard + 1))
done
wait "$memory_only_pid" || true

runs=$(find "$logs" -name 'memcheck.*.log' | wc -l)
# Valgrind's own lines start with ==PID==; the program's output can land in a
# log only through the closed-descriptor case above.
reports=$(grep -l '^==[0-9]*==' "$logs"/memcheck.*.log 2>/dev/null || true)
if [ -n "$reports" ]; then
  for report in $reports; do
    echo "memcheck: $report" >&2
    grep '^==[0-9]*==' "$report" >&2
  done
  failed=1
fi
if [ "$runs" -eq 0 ]; then
  echo "memcheck: no process ran under valgrind" >&2
  failed=1
fi
echo "memcheck: $runs processes under valgrind in $(($(date +%s) - start)) s, $jobs at a time"
[ "$failed" -eq 0 ] || exit 1
echo "memcheck: no invalid access, no definite or indirect leak"
