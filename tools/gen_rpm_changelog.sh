#!/bin/sh
# Writes the %changelog of the RPM package tuvo-eval, made from CHANGELOG.md
# (tools/changelog_entries.sh reads it): each "## VERSION (YYYY-MM-DD)"
# heading becomes an entry "* Www Mmm DD YYYY NAME <ADDRESS> - VERSION-RELEASE",
# each "- " item a "- " item, each line indented by two spaces a continuation
# of the item above. The newest entry must be the packaged version.
# Usage: gen_rpm_changelog.sh CHANGELOG.md VERSION RELEASE "NAME <ADDRESS>" OUT
set -eu
changelog=$1
version=$2
release=$3
packager=$4
out=$5
. "$(dirname "$0")/changelog_entries.sh"

fail() {
  echo "gen_rpm_changelog: $changelog: $1" >&2
  exit 1
}

changelog_entry() {
  when=$(LC_ALL=C date -u -d "$2 00:00:00 UTC" '+%a %b %d %Y' 2>/dev/null) || fail "bad date '$2'"
  [ -z "${started:-}" ] || echo
  printf '* %s %s - %s-%s\n' "$when" "$packager" "$1" "$release"
  started=yes
}
changelog_item() { printf -- '- %s\n' "$1"; }
changelog_more() { printf '  %s\n' "$1"; }

# A failure inside the command substitution ends the script here (set -e).
text=$(read_changelog "$changelog" "$version")
printf '%s\n' "$text" >"$out.new"
mv "$out.new" "$out"
