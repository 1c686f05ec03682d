# Reads CHANGELOG.md for the package changelog generators; sourced, not run.
# read_changelog FILE VERSION calls, in the file's order, the caller's
# changelog_entry VERSION YYYY-MM-DD for each "## VERSION (YYYY-MM-DD)"
# heading, changelog_item TEXT for each "- " item, and changelog_more TEXT for
# each line indented by two spaces that continues an item. It fails through
# the caller's fail when a heading is malformed, an item comes before the
# first heading, there is no heading, or the newest entry is not VERSION.
read_changelog() {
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
        if [ "$entries" -eq 0 ] && [ "$entry_version" != "$2" ]; then
          fail "the newest entry is $entry_version, not $2: add a '## $2 (YYYY-MM-DD)' entry"
        fi
        changelog_entry "$entry_version" "$date"
        entries=$((entries + 1))
        ;;
      "- "*)
        [ "$entries" -gt 0 ] || fail "item before the first version heading: '$line'"
        changelog_item "${line#"- "}"
        ;;
      "  "*)
        [ "$entries" -eq 0 ] || changelog_more "${line#"  "}"
        ;;
    esac
  done <"$1"
  [ "$entries" -gt 0 ] || fail "no '## VERSION (YYYY-MM-DD)' entry"
}
