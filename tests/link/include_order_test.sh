#!/bin/sh
# Fails when a source file includes a header of a library above its own. The
# libraries stand in this order, each including only from itself and those it
# names, and the files directly in src (main.cpp) stand above them all:
#
#   util <- version, logging, cmdline <- clients/http <- clients/github
#        <- clients <- cli <- src
#
# Every folder under src is a room, as found on disk: a folder this file has
# no rule for fails the test, so that a new one is placed in the order.
# The project's own headers are included in quotes, "util/error.h"; an
# #include <util/error.h> fails, and is checked against the order as well.
# Test support under tests/ and the stand-ins beside the code (fake_*,
# test_*.h) are for tests only: unit tests (*_test.cpp) and the stand-ins
# may include them, product code may not.
#
# Usage: include_order_test.sh SRC_DIR
set -eu
src=${1%/}

# The rooms a file of room $1 may include from; nothing for a room without a rule.
allowed() {
  case $1 in
    .) echo "cli" ;;
    util) echo "util" ;;
    version) echo "version" ;;
    logging) echo "logging util" ;;
    cmdline) echo "cmdline util" ;;
    clients/http) echo "clients/http util" ;;
    clients/github) echo "clients/github clients/http logging version util" ;;
    clients) echo "clients clients/github clients/http logging util" ;;
    cli) echo "cli clients cmdline logging version util" ;;
    *) echo "" ;;
  esac
}

# Whether file name $1 is a test's or a test stand-in's.
is_test_code() {
  case $(basename "$1") in
    *_test.cpp | fake_*.cpp | fake_*.h | test_*.cpp | test_*.h) return 0 ;;
    *) return 1 ;;
  esac
}

# The rooms, "." for src itself, and the first folders of their paths, which
# name the project's headers in an include.
rooms=$(cd "$src" && find . -name '.?*' -prune -o -type d -print | sed 's|^\./||' | LC_ALL=C sort)
tops="tests $(printf '%s\n' "$rooms" | sed -n 's|^\([^./][^/]*\).*|\1|p' | sort -u | tr '\n' ' ')"

failures=0
checked=0
fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}
for room in $rooms; do
  may_use=$(allowed "$room")
  if [ -z "$may_use" ]; then
    fail "src/$room is a room the include order has no rule for: give it one in tests/link/include_order_test.sh"
    continue
  fi
  dir=$src/$room
  who=$room
  [ "$room" != . ] || { dir=$src; who="the files directly in src"; }
  for file in "$dir"/*; do
    [ -f "$file" ] || continue
    case $file in */CMakeLists.txt) continue ;; esac
    checked=$((checked + 1))
    name=${file#"$src"/}
    # Each include, one per line: "q HEADER" for a quoted one, "a HEADER" for
    # one in angle brackets.
    includes=$(sed -n -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/q \1/p' \
      -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/a \1/p' "$file")
    [ -n "$includes" ] || continue
    while read -r form header; do
      if [ "$form" = a ]; then
        # A path under a room's folder; <version> alone is the standard's.
        case $header in */*) ;; *) continue ;; esac
        case " $tops " in
          *" ${header%%/*} "*) ;;
          *) continue ;;
        esac
        fail "$name includes <$header>: the project's own headers are included in quotes"
      fi
      case $header in
        tests/*)
          is_test_code "$file" || fail "$name includes $header, but only tests may include tests/"
          continue
          ;;
      esac
      if is_test_code "$header" && ! is_test_code "$file"; then
        fail "$name includes $header, a stand-in for tests"
      fi
      target=$(dirname "$header")
      case " $may_use " in
        *" $target "*) ;;
        *) fail "$name includes $header, from $target, which $who may not use" ;;
      esac
    done <<EOF
$includes
EOF
  done
done
if [ "$failures" -ne 0 ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
echo "the includes of $checked files in $(printf '%s\n' "$rooms" | wc -l) rooms follow the library order"
echo "1 passed, 0 failed"
