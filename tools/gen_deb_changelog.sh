#!/bin/sh
# Writes the Debian changelog of the native package tuvo-eval, gzipped as
# Debian wants it (gzip -9n: no name or time stamp inside), made from
# CHANGELOG.md (tools/changelog_entries.sh reads it): each
# "## VERSION (YYYY-MM-DD)" heading becomes an entry, each "- " item a "  * "
# item, each line indented by two spaces a continuation of the item above.
# The newest entry must be the packaged version.
# Usage: gen_deb_changelog.sh CHANGELOG.md VERSION "NAME <ADDRESS>" OUT.gz
set -eu
changelog=$1
version=$2
maintainer=$3
out=$4
. "$(dirname "$0")/changelog_entries.sh"

fail() {
  echo "gen_deb_changelog: $changelog: $1" >&2
  exit 1
}

# The trailer of the entry dated $1: its maintainer and the date at 00:00 UTC.
trailer() {
  when=$(LC_ALL=C date -u -R -d "$1 00:00:00 UTC" 2>/dev/null) || fail "bad date '$1'"
  printf '\n -- %s  %s\n' "$maintainer" "$when"
}

changelog_entry() {
  if [ -n "${previous_date:-}" ]; then
    trailer "$previous_date"
    echo
  fi
  printf 'tuvo-eval (%s) unstable; urgency=medium\n\n' "$1"
  previous_date=$2
}
changelog_item() { printf '  * %s\n' "$1"; }
changelog_more() { printf '    %s\n' "$1"; }

# The text of the Debian changelog.
debian_changelog() {
  read_changelog "$changelog" "$version"
  trailer "$previous_date"
}

# A failure inside the command substitution ends the script here (set -e).
text=$(debian_changelog)
printf '%s\n' "$text" | gzip -9n >"$out.new"
mv "$out.new" "$out"
