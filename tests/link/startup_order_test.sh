#!/bin/sh
# Fails when a name listed in the start-up order file is not defined in the
# built program. lld skips such a name without a word (the program is linked
# with --no-warn-symbol-ordering), so a renamed or removed function would
# silently fall out of the group at the front of the text.
#
# Usage: startup_order_test.sh PROGRAM ORDER_FILE
set -eu
program=$1
order=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The names in the symbol table, the last field of each line of nm.
nm --defined-only "$program" | awk '{ print $NF }' | LC_ALL=C sort -u >"$work/defined"
LC_ALL=C sort -u "$order" >"$work/listed"
LC_ALL=C comm -23 "$work/listed" "$work/defined" >"$work/missing"
if [ -s "$work/missing" ]; then
  echo "FAIL: names in $order that $program does not define" \
    "(after a change of what a start calls, run tools/gen_startup_order.py):" >&2
  cat "$work/missing" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
echo "all $(wc -l <"$work/listed") names of $order are defined in $program"
echo "1 passed, 0 failed"
