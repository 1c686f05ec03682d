// The man page's usage, flags, commands and arguments must say what the help
// screens say, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <map>

#include "harness.h"
#include "tests/common/file_text.h"

namespace tuvo::e2e {
namespace {

using Entries = std::map<std::string, std::string>;

std::string Unescape(std::string text) {
  for (std::size_t pos; (pos = text.find("\\-")) != std::string::npos;) text.erase(pos, 1);
  return text;
}

// The man page source as lines.
std::vector<std::string> ManLines() {
  return Lines(test::FileText(std::string(TUVO_SOURCE_DIR) + "/man/tuvo-eval.1").value_or(""));
}

// The ".TP / .B term / text" entries of one section of the man page.
Entries ManEntries(const std::string& section) {
  const std::vector<std::string> lines = ManLines();
  Entries entries;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH ", 0) == 0) inside = lines[i] == ".SH " + section;
    if (inside && lines[i] == ".TP" && i + 2 < lines.size() && lines[i + 1].rfind(".B ", 0) == 0) {
      entries[Unescape(lines[i + 1].substr(3))] = Unescape(lines[i + 2]);
    }
  }
  return entries;
}

// The rows of one block of a help screen laid out so wide that none wraps.
Entries ScreenEntries(const std::vector<std::string>& screen, const std::string& title) {
  Entries entries;
  bool inside = false;
  for (const std::string& line : screen) {
    if (line.empty()) {
      inside = false;
    } else if (line == title) {
      inside = true;
    } else if (inside) {
      const std::size_t cell = line.find_first_not_of(' ');
      const std::size_t gap = line.find("    ", cell);
      const std::size_t text = line.find_first_not_of(' ', gap);
      entries[line.substr(cell, gap - cell)] = line.substr(text);
    }
  }
  return entries;
}

std::vector<std::string> WideScreen(std::vector<std::string> args) {
  Invocation invocation;
  invocation.args = std::move(args);
  invocation.env = BaseEnv();
  invocation.env.push_back("COLUMNS=1000");
  const Outcome outcome = e2e::Run(invocation);
  EXPECT_EQ(outcome.exit_code, 0);
  return Lines(outcome.out);
}

TEST(ManPageTest, AgreesWithTheHelpScreens) {
  const std::vector<std::string> app = WideScreen({"--help"});
  const std::vector<std::string> custom = WideScreen({"custom", "--help"});
  ASSERT_FALSE(app.empty());
  ASSERT_FALSE(custom.empty());

  const std::vector<std::string> man = ManLines();
  for (const std::string& usage : {app[0], custom[0]}) {
    ASSERT_EQ(usage.rfind("Usage: ", 0), 0u);
    const std::string synopsis = ".B " + usage.substr(7);
    EXPECT_NE(std::find(man.begin(), man.end(), synopsis), man.end()) << synopsis;
  }
  EXPECT_EQ(ManEntries("FLAGS"), ScreenEntries(app, "Flags:"));
  EXPECT_EQ(ManEntries("FLAGS"), ScreenEntries(custom, "Flags:"));
  EXPECT_EQ(ManEntries("COMMANDS"), ScreenEntries(app, "Commands:"));
  EXPECT_EQ(ManEntries("ARGUMENTS"), ScreenEntries(custom, "Arguments:"));
}

}  // namespace
}  // namespace tuvo::e2e
