#!/bin/sh
# Writes the Debian changelog of the native package tuvo-eval, gzipped as
# Debian wants it (gzip -9n: no name or time stamp inside), made from
# CHANGELOG.md: each "## VERSION (YYYY-MM-DD)" heading becomes an entry, each
# "- " item a "  * " item, each line indented by two spaces a continuation of
# the item above. The newest entry must be the packaged version.
# Usage: gen_deb_changelog.sh CHANGELOG.md VERSION "NAME <ADDRESS>" OUT.gz
set -eu
changelog=$1
version=$2
maintainer=$3
out=$4

fail() {
  echo "gen_deb_changelog: $changelog: $1" >&2
  exit 1
}

# The trailer of the entry dated $1: its maintainer and the date at 00:00 UTC.
trailer() {
  when=$(LC_ALL=C date -u -R -d "$1 00:00:00 UTC" 2>/dev/null) || fail "bad date '$1'"
  printf '\n -- %s  %s\n' "$maintainer" "$when"
}

# The text of the Debian changelog.
debian_changelog() {
  entries=0
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in
      "## "*)
        heading=${line#"## "}
        entry_version=${heading%% *}
        date=${heading#"$entry_version ("}
        date=${date%")"}
        case $date in
          [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) ;;
          *) fail "heading '$line' is not '## VERSION (YYYY-MM-DD)'" ;;
        esac
        if [ "$entries" -eq 0 ] && [ "$entry_version" != "$version" ]; then
          fail "the newest entry is $entry_version, not $version: add a '## $version (YYYY-MM-DD)' entry"
        fi
        if [ "$entries" -gt 0 ]; then
          trailer "$previous_date"
          echo
        fi
        printf 'tuvo-eval (%s) unstable; urgency=medium\n\n' "$entry_version"
        entries=$((entries + 1))
        previous_date=$date
        ;;
      "- "*)
        [ "$entries" -gt 0 ] || fail "item before the first version heading: '$line'"
        printf '  * %s\n' "${line#"- "}"
        ;;
      "  "*)
        [ "$entries" -eq 0 ] || printf '    %s\n' "${line#"  "}"
        ;;
    esac
  done <"$changelog"
  [ "$entries" -gt 0 ] || fail "no '## VERSION (YYYY-MM-DD)' entry"
  trailer "$previous_date"
}

# A failure inside the command substitution ends the script here (set -e).
text=$(debian_changelog)
printf '%s\n' "$text" | gzip -9n >"$out.new"
mv "$out.new" "$out"
