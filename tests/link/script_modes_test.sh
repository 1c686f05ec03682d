#!/bin/sh
# Fails when the documents tell a user to run one of scripts/ directly
# (scripts/release.sh, not sh scripts/release.sh) and the file is missing or
# has no run bit, which the user would meet as "Permission denied". A script
# named after "sh " or "bash " needs no run bit, but must exist.
#
# Usage: script_modes_test.sh SOURCE_DIR
set -eu
source_dir=$1
cd "$source_dir"
failed=0
checked=0
for doc in README.md CONTRIBUTING.md docs/*.md bench/README.md; do
  [ -f "$doc" ] || continue
  # Each name as "scripts/NAME.sh", or "sh:scripts/NAME.sh" after sh or bash.
  for named in $(grep -oE '(sh |bash )?scripts/[A-Za-z0-9_.-]+\.sh' "$doc" | sed 's/ /:/' | sort -u); do
    case $named in
      sh:* | bash:*) script=${named#*:}; direct=0 ;;
      *) script=$named; direct=1 ;;
    esac
    checked=$((checked + 1))
    if [ ! -f "$script" ]; then
      echo "FAIL: $doc names $script, which does not exist" >&2
      failed=$((failed + 1))
    elif [ "$direct" = 1 ] && [ ! -x "$script" ]; then
      echo "FAIL: $doc runs $script directly, but it has no run bit (chmod +x, git add)" >&2
      failed=$((failed + 1))
    fi
  done
done
[ "$checked" -gt 0 ] || { echo "FAIL: no script named in the documents" >&2; failed=1; }
echo "$((checked - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
