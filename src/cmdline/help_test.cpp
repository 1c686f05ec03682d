// The help screens laid out from a model with every kind of entry, at narrow,
// zero and negative widths, and the expansion of ${name} and $$ in help texts.
#include "cmdline/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace tuvo::cmdline {
namespace {

using Lines = std::vector<std::string>;

// These two ends of the range serve as screen widths below, where taking two columns off for an
// indent must not overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Builds a flag that is visible, with no environment variables and no default text; FixtureModel
// sets those fields afterwards on the flags that need them.
FlagSpec Flag(FlagRole role, std::string long_name, char short_name, FlagArity arity,
              std::string value_kind, std::string help) {
  FlagSpec flag;
  flag.role = role;
  flag.long_name = std::move(long_name);
  flag.short_name = short_name;
  flag.arity = arity;
  flag.value_kind = std::move(value_kind);
  flag.help = std::move(help);
  return flag;
}

// A model with every kind of entry the screens lay out: short and long flags,
// a switch, placeholders from the value kind and from a default, several
// variables, optional and repeated arguments, and hidden entries.
Application FixtureModel() {
  Application app;
  app.name = "tool";
  app.description = "Copies files from one place to another, keeping their times and modes.";
  FlagSpec help =
      Flag(FlagRole::kHelp, "help", 'h', FlagArity::kOptionalBool, "bool", "Show help.");
  FlagSpec quiet = Flag(FlagRole::kVersion, "quiet", 0, FlagArity::kSwitch, "", "Say nothing.");
  // With neither a short form nor a default, this flag is expected as "--level=INT": the
  // placeholder is the value kind in capitals.
  FlagSpec level =
      Flag(FlagRole::kResultLocation, "level", 0, FlagArity::kText, "int", "How hard to try.");
  // Here the default takes the place of the value kind, giving --out="copied.txt", and both
  // variables follow the help text in the order listed.
  FlagSpec out = Flag(FlagRole::kResultLocation, "out", 'o', FlagArity::kText, "string",
                      "Where to write the list of what was copied.");
  out.envs = {"OUT", "TOOL_OUT"};
  out.default_text = "copied.txt";
  // The hidden entries stand last in their vectors, because HiddenEntriesAndEmptyBlocksAreLeftOut
  // keeps just the last flag and the last command.
  FlagSpec secret = Flag(FlagRole::kResultLocation, "secret", 's', FlagArity::kText, "string", "x");
  secret.hidden = true;
  app.flags = {help, quiet, level, out, secret};
  CommandSpec copy{"copy", "Copy the files.", {}, false};
  // The two booleans are required and repeated: true, true gives "<src> ..." in the usage line,
  // while false, false gives "[<dest>]".
  copy.args = {{"src", "Files to copy.", true, true}, {"dest", "Where they go.", false, false}};
  CommandSpec list{"list", "List the files.", {}, false};
  CommandSpec debug{"debug", "x", {}, true};
  app.commands = {copy, list, debug};
  return app;
}

TEST(ComposeHelpTest, LaysOutEveryKindOfEntry) {
  const Application app = FixtureModel();
  // The help column starts at 28: an indent of 2, the widest left cell of 22 characters and a gap
  // of 4. At width 80 that leaves 52 columns, so "$TOOL_OUT)" moves down, since it would bring the
  // text to 61 characters.
  const Lines flags = {
      "Flags:",
      "  -h, --help                Show help.",
      "      --quiet               Say nothing.",
      "      --level=INT           How hard to try.",
      "  -o, --out=\"copied.txt\"    Where to write the list of what was copied. ($OUT,",
      "                            $TOOL_OUT)",
  };
  Lines app_screen = {
      "Usage: tool <command> [flags]",
      "",
      "Copies files from one place to another, keeping their times and modes.",
      "",
  };
  app_screen.insert(app_screen.end(), flags.begin(), flags.end());
  // Each block sizes its own left column, so help starts at 10 here (2 + 4 + 4) and not at 28 as
  // in the flags block.
  app_screen.insert(app_screen.end(),
                    {"", "Commands:", "  copy    Copy the files.", "  list    List the files.", "",
                     "Run \"tool <command> --help\" for more information on a command."});
  EXPECT_EQ(ComposeHelp(app, nullptr, 80), app_screen);

  Lines copy_screen = {
      "Usage: tool copy <src> ... [<dest>] [flags]",
      "",
      "Copy the files.",
      "",
      "Arguments:",
      "  <src> ...    Files to copy.",
      "  [<dest>]     Where they go.",
      "",
  };
  copy_screen.insert(copy_screen.end(), flags.begin(), flags.end());
  // A command's screen repeats the top-level flags but has an "Arguments:" block instead of the
  // command list and the closing hint.
  EXPECT_EQ(ComposeHelp(app, &app.commands[0], 80), copy_screen);

  // Without arguments, both the block and its part of the usage line disappear.
  Lines list_screen = {"Usage: tool list [flags]", "", "List the files.", ""};
  list_screen.insert(list_screen.end(), flags.begin(), flags.end());
  EXPECT_EQ(ComposeHelp(app, &app.commands[1], 80), list_screen);
}

TEST(ComposeHelpTest, NarrowScreensFillTheHelpColumn) {
  const Application app = FixtureModel();
  const Lines screen = ComposeHelp(app, nullptr, 40);
  // At width 40 the help column has 12 columns left after the 28 on its left. "list of what" fills
  // them exactly, whereas "Where to write" would need 14 and breaks.
  const Lines expected = {
      "Copies files from one place to another,",
      "keeping their times and modes.",
      "",
      "Flags:",
      "  -h, --help                Show help.",
      "      --quiet               Say nothing.",
      "      --level=INT           How hard to",
      "                            try.",
      "  -o, --out=\"copied.txt\"    Where to",
      "                            write the",
      "                            list of what",
      "                            was copied.",
      "                            ($OUT,",
      "                            $TOOL_OUT)",
  };
  // The size is asserted first because the iterators below would otherwise run past the end of a
  // short screen. The offset of 2 skips the usage line and the blank line after it.
  ASSERT_GE(screen.size(), 2 + expected.size());
  EXPECT_EQ(Lines(screen.begin() + 2, screen.begin() + 2 + expected.size()), expected);
}

// At zero and negative widths paragraphs fill at 80 and block cells never break.
TEST(ComposeHelpTest, ZeroAndNegativeWidthsKeepBlockCellsWhole) {
  Application app = FixtureModel();
  const std::string whole =
      "  -o, --out=\"copied.txt\"    Where to write the list of what was copied. ($OUT, "
      "$TOOL_OUT)";
  // The line sought is 89 characters long, so it would be broken at a width of 80. Finding it
  // whole shows that none of these widths limits the cell.
  for (std::int64_t width : {std::int64_t{0}, std::int64_t{-1}, kMin}) {
    const Lines screen = ComposeHelp(app, nullptr, width);
    EXPECT_NE(std::find(screen.begin(), screen.end(), whole), screen.end()) << width;
  }
  // The description is now 50 + 1 + 50 = 101 characters. Width 0 breaks it between the two words,
  // while width -1 is expected to leave it on one line. Index 2 is the first line after the usage
  // and a blank.
  app.description = std::string(50, 'a') + " " + std::string(50, 'b');
  EXPECT_EQ(ComposeHelp(app, nullptr, 0)[2], std::string(50, 'a'));
  EXPECT_EQ(ComposeHelp(app, nullptr, -1)[2], app.description);
}

TEST(ComposeHelpTest, HiddenEntriesAndEmptyBlocksAreLeftOut) {
  Application app = FixtureModel();
  // With just a hidden flag left, "[flags]" goes from the usage line along with the whole flags
  // block.
  app.flags.erase(app.flags.begin(), app.flags.end() - 1);  // only the hidden one
  app.commands.erase(app.commands.begin(), app.commands.end() - 1);
  // A hidden command still makes the usage name "<command>", but lists nothing.
  EXPECT_EQ(ComposeHelp(app, nullptr, 80), (Lines{"Usage: tool <command>", "", app.description}));
  app.commands.clear();
  EXPECT_EQ(ComposeHelp(app, nullptr, 80), (Lines{"Usage: tool", "", app.description}));

  // Without a visible short form the long forms need no room for one.
  Application longs_only = FixtureModel();
  // The list copies both flags before the assignment replaces the vector they come from.
  longs_only.flags = {longs_only.flags[1], longs_only.flags[2]};
  // The list command has no arguments, so the flags block is the end of the screen and its three
  // lines can be taken from the back.
  const Lines screen = ComposeHelp(longs_only, &longs_only.commands[1], 80);
  EXPECT_EQ(Lines(screen.end() - 3, screen.end()), (Lines{"Flags:", "  --quiet        Say nothing.",
                                                          "  --level=INT    How hard to try."}));
}

TEST(HelpScreenTest, ViewsIndentAndStripTrailingBlanks) {
  HelpScreen screen;
  // Views write into the screen they came from, so lines added through root and inner land in one
  // list in call order. Each indent moves the text by two columns and takes two from the width.
  const HelpScreen::View root = screen.Root(20);
  const HelpScreen::View inner = root.Indented();
  EXPECT_EQ(inner.width(), 18);
  EXPECT_EQ(inner.Indented().width(), 16);
  root.AddLine("top  ");
  inner.AddLine("");
  // Trailing spaces are stripped but the tab before them stays, and the empty line above gets no
  // indent.
  inner.AddLine("tab\t  ");
  // The doubly indented view has 16 columns: "one two three" takes 13 and adding "four" would need
  // 18, so the line breaks there.
  inner.Indented().AddParagraph("  one two three four five six  ");
  EXPECT_EQ(screen.lines(),
            (Lines{"top", "", "  tab\t", "    one two three", "    four five six"}));

  HelpScreen extreme;
  // The lowest width stays as it is, since subtracting 2 from it would overflow.
  EXPECT_EQ(extreme.Root(kMin).Indented().width(), kMin);
  EXPECT_EQ(extreme.Root(kMax).Indented().width(), kMax - 2);
}

TEST(HelpScreenTest, TwoColumnsPutLongLeftCellsOnTheirOwnLine) {
  HelpScreen screen;
  const std::string long_cell(30, 'x');
  // The 30-character cell does not widen the left column, which is set by "abcd" to 4 + 4 = 8.
  // That leaves 32 columns for help, and "seven" would bring the first text to 33.
  screen.Root(40).AddTwoColumns(
      {{"ab", "one two three four five six seven"}, {long_cell, "help"}, {"abcd", ""}});
  EXPECT_EQ(screen.lines(), (Lines{
                                "ab      one two three four five six",
                                "        seven",
                                long_cell,
                                "        help",
                                "abcd",
                            }));
}

TEST(ExpandTextTest, ExpandsVariablesAndDollars) {
  // The variable with an empty value tells a variable that is set but empty from one that is
  // missing: "${empty=x}" gives nothing, while "${missing=x}" would give its fallback.
  const std::map<std::string, std::string> vars = {{"version", "v0.0.1"}, {"empty", ""}};
  // A known variable wins over the fallback after "=". In "$${version}" the "$$" is consumed
  // first, so the braces that follow are plain text. Unknown names without a fallback, and
  // malformed or unclosed forms, come out unchanged.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text", "plain text"},
      {"${version}", "v0.0.1"},
      {"at ${version}.", "at v0.0.1."},
      {"${version=old}", "v0.0.1"},
      {"${missing=fallback text}", "fallback text"},
      {"${missing=}", ""},
      {"${empty=x}", ""},
      {"$$", "$"},
      {"$${version}", "${version}"},
      {"cost $5 and $", "cost $5 and $"},
      {"($EVALS_RESULT_LOCATION)", "($EVALS_RESULT_LOCATION)"},
      {"${missing}", "${missing}"},
      {"${version", "${version"},
      {"${}", "${}"},
      {"${a b}", "${a b}"},
      {"${version}${version}", "v0.0.1v0.0.1"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ExpandText(text, vars), want) << text;
}

}  // namespace
}  // namespace tuvo::cmdline
