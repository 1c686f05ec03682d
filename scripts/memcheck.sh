#!/bin/sh
# Runs the end-to-end tests of tuvo-eval with every start of the program under
# valgrind memcheck: every test of tests/e2e but those of the deny-list below,
# each of which says why valgrind cannot run it. Fails on any invalid access,
# use of uninitialised memory, or definite or indirect leak in any run, and on
# any failed test. Memory that is still reachable at exit (libcurl's and
# OpenSSL's tables, the logger) is not a leak; "possibly lost" blocks are not
# counted either, as libraries keep interior pointers.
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

# The tests left out, one a line: a gtest pattern and why valgrind cannot run
# it. A line without its reason, or one that names no test (a test renamed),
# stops the script.
deny_list() {
  cat <<'EOF'
HelpTest.AFailedHelpWriteIsACommandLineError  with standard output closed, valgrind's log file takes descriptor 1, so the write succeeds
RunTest.ChildGetsEachVariableOnceWithItsLastValue  the child's environment gains valgrind's LD_PRELOAD and friends
RunTest.ReportsHowTheChildEnded  a child that cannot be executed exits 127 under valgrind, not with the exec error (run below for the memory checks alone)
CommentOnFailureTest.ACommandThatNeverStartedPostsNothing  a child that cannot be executed exits 127 under valgrind, which counts as a failed evaluation
LivingCommentTest.ConcurrentRunsLeaveOneComment  eight runs at once under valgrind no longer overlap as the race needs
RetryTest.ARefusedConnectionIsTriedAgain  the server listens 0.5 s after the evaluation, but libcurl and OpenSSL take seconds to load under valgrind, so the first connect is not refused
SignalTest.AHangupTheCallerIgnoresLeavesTheChildRunning  a shell starts the program, so valgrind would check the shell instead
SignalTest.ChildGetsTheCallersMaskAndIgnoredSignalsButSigpipeAtItsDefault  a shell starts the program, so valgrind would check the shell instead
SignalTest.AsProcessOneOfAPidNamespaceTerminationIsPassedOnToo  unshare starts the program, so valgrind would check unshare instead
SoakTest.*  its racing groups of runs take most of a minute natively; with seconds for each start under valgrind they would take far longer and no longer race as they need
EOF
}
# Valgrind turns posix_spawn's vfork into a fork, so a child that cannot be
# executed shows as exit status 127 instead of the exec error; the other cases
# of this test (exit statuses, signals) are unaffected, and it runs for the
# memory checks alone.
memory_only='RunTest.ReportsHowTheChildEnded'

deny_list >"$logs/denied"
denied=""
while read -r pattern reason; do
  if [ -z "$reason" ]; then
    echo "memcheck: the deny-list leaves out $pattern without saying why" >&2
    exit 1
  fi
  if ! "$tests" --gtest_list_tests --gtest_filter="$pattern" | grep -q '^  '; then
    echo "memcheck: the deny-list's $pattern names no end-to-end test" >&2
    exit 1
  fi
  denied="$denied${denied:+:}$pattern"
done <"$logs/denied"
checked="*-$denied"
echo "memcheck: $("$tests" --gtest_list_tests --gtest_filter="$checked" | grep -c '^  ') end-to-end tests," \
  "$(wc -l <"$logs/denied") patterns of the deny-list left out"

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
