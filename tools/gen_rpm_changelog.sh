#!/bin/sh
# Writes the %changelog of the RPM package tuvo-eval, made from CHANGELOG.md:
# each "## VERSION (YYYY-MM-DD)" heading becomes an entry
# "* Www Mmm DD YYYY NAME <ADDRESS> - VERSION-RELEASE", each "- " item a "- "
# item, each line indented by two spaces a continuation of the item above.
# The newest entry must be the packaged version.
# Usage: gen_rpm_changelog.sh CHANGELOG.md VERSION RELEASE "NAME <ADDRESS>" OUT
set -eu
changelog=$1
version=$2
release=$3
packager=$4
out=$5

fail() {
  echo "gen_rpm_changelog: $changelog: $1" >&2
  exit 1
}

rpm_changelog() {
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
        when=$(LC_ALL=C date -u -d "$date 00:00:00 UTC" '+%a %b %d %Y' 2>/dev/null) ||
          fail "bad date '$date'"
        [ "$entries" -eq 0 ] || echo
        printf '* %s %s - %s-%s\n' "$when" "$packager" "$entry_version" "$release"
        entries=$((entries + 1))
        ;;
      "- "*)
        [ "$entries" -gt 0 ] || fail "item before the first version heading: '$line'"
        printf -- '- %s\n' "${line#"- "}"
        ;;
      "  "*)
        [ "$entries" -eq 0 ] || printf '  %s\n' "${line#"  "}"
        ;;
    esac
  done <"$changelog"
  [ "$entries" -gt 0 ] || fail "no '## VERSION (YYYY-MM-DD)' entry"
}

# A failure inside the command substitution ends the script here (set -e).
text=$(rpm_changelog)
printf '%s\n' "$text" >"$out.new"
mv "$out.new" "$out"
