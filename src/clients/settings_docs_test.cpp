// The documents name every TUVO_EVAL_ variable the settings read, and no other:
// README's table of variables has a row for each, linked to its heading in the
// comment step's manual, and the man page an ENVIRONMENT entry. A setting added,
// renamed or dropped in the code fails here until the documents follow.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clients/settings.h"
#include "tests/common/file_text.h"
#include "util/text.h"

namespace tuvo::clients {
namespace {

constexpr std::string_view kPrefix = "TUVO_EVAL_";
constexpr const char* kReadme = "README.md";
constexpr const char* kManPage = "man/tuvo-eval.1";
constexpr const char* kManual = "docs/comment-step.md";

// The text of the file at relative in the source folder; empty, and a failure,
// when it cannot be read.
std::string SourceText(const std::string& relative) {
  const std::optional<std::string> text =
      test::FileText(std::string(TUVO_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(text.has_value()) << relative << " cannot be read";
  return text.value_or("");
}

bool IsNameCharacter(char c) { return util::IsUpperAscii(c) || util::IsDigit(c) || c == '_'; }

// The TUVO_EVAL_ names in text, each once. The bare prefix, as in "TUVO_EVAL_*",
// stands for them all and is no name.
std::set<std::string> NamesIn(std::string_view text) {
  std::set<std::string> names;
  for (std::size_t at = text.find(kPrefix); at != std::string_view::npos;
       at = text.find(kPrefix, at + 1)) {
    std::size_t end = at + kPrefix.size();
    while (end < text.size() && IsNameCharacter(text[end])) ++end;
    if (end > at + kPrefix.size()) names.emplace(text.substr(at, end - at));
  }
  return names;
}

std::set<std::string> SettingSet() {
  std::set<std::string> names;
  for (const std::string_view name : SettingNames()) names.emplace(name);
  return names;
}

// The rows of the table of variables in README, under "## Environment": each
// row's first cell names its variables.
std::vector<std::string_view> ReadmeRows(std::string_view readme) {
  std::vector<std::string_view> rows;
  bool inside = false;
  for (const std::string_view line : test::TextLines(readme)) {
    if (line.starts_with("## ")) inside = line == "## Environment";
    if (inside && line.starts_with("| ")) rows.push_back(line);
  }
  return rows;
}

std::string_view FirstCell(std::string_view row) {
  row.remove_prefix(1);
  return row.substr(0, row.find('|'));
}

// Whether the markdown text has a heading whose whole text is `name`.
bool HasHeading(std::string_view markdown, std::string_view name) {
  const std::string title = " `" + std::string(name) + "`";
  for (const std::string_view line : test::TextLines(markdown)) {
    const std::size_t hashes = line.find_first_not_of('#');
    if (hashes > 0 && hashes != std::string_view::npos && line.substr(hashes) == title) {
      return true;
    }
  }
  return false;
}

// README says the settings are checked in the table's order, so the rows
// follow the settings table; each links to the variable's heading in the manual.
TEST(SettingsDocsTest, ReadmeTableHasARowForEachSettingInOrderLinkedToItsHeading) {
  const std::string readme = SourceText(kReadme);
  const std::string manual = SourceText(kManual);
  const std::vector<std::string_view> rows = ReadmeRows(readme);
  ASSERT_FALSE(rows.empty()) << kReadme << " has no table under \"## Environment\"";
  std::vector<std::string> row_names;
  std::vector<std::string_view> named_rows;
  for (const std::string_view row : rows) {
    for (const std::string& name : NamesIn(FirstCell(row))) {
      row_names.push_back(name);
      named_rows.push_back(row);
    }
  }
  const std::vector<std::string_view> names = SettingNames();
  EXPECT_EQ(row_names, std::vector<std::string>(names.begin(), names.end()))
      << "the TUVO_EVAL_ rows of " << kReadme << "'s table of variables, one a row";
  for (std::size_t i = 0; i < row_names.size(); ++i) {
    const std::string link =
        "(" + std::string(kManual) + "#" + util::ToLowerAscii(row_names[i]) + ")";
    EXPECT_TRUE(named_rows[i].find(link) != std::string_view::npos)
        << "the row of " << row_names[i] << " in " << kReadme << " should link to " << link << ": "
        << named_rows[i];
    EXPECT_TRUE(HasHeading(manual, row_names[i]))
        << kManual << " should have the heading `" << row_names[i] << "`";
  }
}

TEST(SettingsDocsTest, ManPageHasAnEnvironmentEntryForEachSetting) {
  const std::string man_page = SourceText(kManPage);
  const std::vector<std::string_view> lines = test::TextLines(man_page);
  std::set<std::string> entries;
  bool inside = false;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(".SH ")) inside = lines[i] == ".SH ENVIRONMENT";
    if (inside && lines[i] == ".TP" && lines[i + 1].starts_with(".B ")) {
      entries.merge(NamesIn(lines[i + 1]));
    }
  }
  for (const std::string_view name : SettingNames()) {
    EXPECT_TRUE(entries.contains(std::string(name)))
        << kManPage << " should have an entry (.TP, .B " << name << ") under .SH ENVIRONMENT";
  }
}

TEST(SettingsDocsTest, DocumentsNameNoVariableTheSettingsDoNotRead) {
  const std::set<std::string> settings = SettingSet();
  for (const char* document : {kReadme, kManPage, kManual}) {
    for (const std::string& name : NamesIn(SourceText(document))) {
      EXPECT_TRUE(settings.contains(name))
          << document << " names " << name << ", which is not a setting (src/clients/settings.cpp)";
    }
  }
}

}  // namespace
}  // namespace tuvo::clients
