#!/bin/sh
# Fails when a source file includes a header of a library above its own. The
# libraries stand in this order, each including only from itself and those it
# names (test support under tests/ aside):
#
#   util <- version, logging, cmdline <- clients/http <- clients/github
#        <- clients <- cli
#
# Usage: include_order_test.sh SRC_DIR
set -eu
src=$1

# Each room (a folder under src) and the rooms its files may include from.
allowed() {
  case $1 in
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

failures=0
checked=0
for room in util version logging cmdline clients/http clients/github clients cli; do
  rooms=$(allowed "$room")
  for file in "$src/$room"/*.h "$src/$room"/*.cpp "$src/$room"/*.in; do
    [ -f "$file" ] || continue
    checked=$((checked + 1))
    # Each quoted include, one per line.
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
      case $header in tests/*) continue ;; esac
      target=$(dirname "$header")
      case " $rooms " in
        *" $target "*) ;;
        *)
          echo "FAIL: ${file#"$src"/} includes $header, from $target, which $room may not use" >&2
          failures=$((failures + 1))
          ;;
      esac
    done
  done
done
if [ "$failures" -ne 0 ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
echo "the includes of $checked files follow the library order"
echo "1 passed, 0 failed"
