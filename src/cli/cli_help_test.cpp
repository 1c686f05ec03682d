// The help screens of the program's own command model, at every width that
// changes their layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "cli/cli.h"
#include "cmdline/help.h"
#include "tests/common/help_screens.h"

namespace tuvo::cli {
namespace {

using Lines = std::vector<std::string>;

// Both ends of the width type are passed as widths below. A plain kMin - 19, for the narrow left
// column, would overflow, so these calls also hold the composer's arithmetic to its limits.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::string Sp(std::size_t n) { return std::string(n, ' '); }

// The pointer refers to an element inside Model(). at() throws on a model without commands, where
// [] would be undefined.
const cmdline::CommandSpec* Custom() { return &Model().commands.at(0); }

Lines AppScreen(std::int64_t width) { return cmdline::ComposeHelp(Model(), nullptr, width); }
Lines CustomScreen(std::int64_t width) { return cmdline::ComposeHelp(Model(), Custom(), width); }

// Compares whole lines, so a help text that was broken, or that starts in another column, does not
// match.
bool HasLine(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const std::string kUsage = "Usage: tuvo-eval <command> [flags]";
const std::string kCustomUsage = "Usage: tuvo-eval custom <cmd> ... [flags]";
const std::string kDescription =
    "Run LLM evals with various platforms like braintrust, langsmith etc...";
const std::string kHint = "Run \"tuvo-eval <command> --help\" for more information on a command.";
const std::string kHelpCell = "-h, --help";
// The four leading spaces take the place of "-h, ", so the long names line up. The cell has 13
// characters, which sets the narrow help column: 2 of indent + 13 + 4 of gap = 19.
const std::string kVersionCell = "    --version";
// The longest cell, with 40 characters. The wide layout makes room for it in the left column, so
// help starts at 2 + 40 + 4 = 46; the narrow layout leaves it alone on its line.
const std::string kLocationCell = "    --result-location=\"/results/summary\"";
const std::string kHelpHelp = "Show context-sensitive help.";
const std::string kVersionHelp = "Print version information and quit";
const std::string kLocationHelp = "Location for file with eval result artifacts";
// With the 44 characters of the location help and a space, these 24 make 69. One line thus needs
// 19 + 69 = 88 columns in the narrow layout and 46 + 69 = 115 in the wide one, both of them
// boundaries tested below.
const std::string kLocationEnv = "($EVALS_RESULT_LOCATION)";
const std::string kCustomHelp = "Run evals with no platform";
// 64 characters after a 15-character prefix (2 + 9 for "<cmd> ..." + 4), so the argument fits on
// one line from width 79 up.
const std::string kCmdHelp = "command to run eval. eg: tuvo-eval default <eval command to run>";

// The flags block with the left column 13 wide and the location help on one line.
Lines NarrowFlags(bool location_on_one_line) {
  // Each padding brings the help to column 19: 2 + 10 + 7 for the first cell and 2 + 13 + 4 for
  // the second.
  Lines lines = {
      "  " + kHelpCell + Sp(7) + kHelpHelp,
      "  " + kVersionCell + Sp(4) + kVersionHelp,
      "  " + kLocationCell,
  };
  // The location cell overruns the 13-character column, so its help starts on the next line in
  // both branches.
  if (location_on_one_line) {
    lines.push_back(Sp(19) + kLocationHelp + " " + kLocationEnv);
  } else {
    lines.push_back(Sp(19) + kLocationHelp);
    lines.push_back(Sp(19) + kLocationEnv);
  }
  return lines;
}

// The flags block with the left column 40 wide.
Lines WideFlags(bool location_on_one_line) {
  // Here help starts at column 46: 2 + 10 + 34, 2 + 13 + 31 and, for the location, 2 + 40 + 4.
  Lines lines = {
      "  " + kHelpCell + Sp(34) + kHelpHelp,
      "  " + kVersionCell + Sp(31) + kVersionHelp,
  };
  if (location_on_one_line) {
    lines.push_back("  " + kLocationCell + Sp(4) + kLocationHelp + " " + kLocationEnv);
  } else {
    lines.push_back("  " + kLocationCell + Sp(4) + kLocationHelp);
    lines.push_back(Sp(46) + kLocationEnv);
  }
  return lines;
}

// Adds no separators of its own; the empty lines between sections must come in as "" elements.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Nothing is wrapped or indented here: callers pass the lines exactly as they expect them on the
// screen.
Lines AppScreenWith(const Lines& description, const Lines& flags, const Lines& commands) {
  return Concat(
      {{kUsage, ""}, description, {"", "Flags:"}, flags, {"", "Commands:"}, commands, {"", kHint}});
}

// Unlike the application screen, this one ends with the flags and has no hint line.
Lines CustomScreenWith(const Lines& help, const Lines& args, const Lines& flags) {
  return Concat({{kCustomUsage, ""}, help, {"", "Arguments:"}, args, {"", "Flags:"}, flags});
}

// WidthBoundaries reuses the screens at 80 as its expected values, so its rows from 87 down rest
// on this comparison.
TEST(ComposeHelpTest, ScreensAtEighty) {
  EXPECT_EQ(AppScreen(80), test::AppScreenAt80());
  EXPECT_EQ(CustomScreen(80), test::CustomScreenAt80());
}

TEST(ComposeHelpTest, ScreensAtFifty) {
  // The help gets 50 - 19 = 31 columns. "Location for file with eval" has 27 characters and would
  // fit, yet the break is expected before "eval": the filler evens out line lengths instead of
  // packing each line full.
  const Lines flags = {
      "  " + kHelpCell + Sp(7) + kHelpHelp,
      "  " + kVersionCell + Sp(4) + "Print version information and",
      Sp(19) + "quit",
      "  " + kLocationCell,
      Sp(19) + "Location for file with",
      Sp(19) + "eval result artifacts",
      Sp(19) + kLocationEnv,
  };
  EXPECT_EQ(AppScreen(50), AppScreenWith({"Run LLM evals with various platforms like",
                                          "braintrust, langsmith etc..."},
                                         flags, {"  custom    " + kCustomHelp}));
  EXPECT_EQ(CustomScreen(50), CustomScreenWith({kCustomHelp},
                                               {"  <cmd> ...    command to run eval. eg: tuvo-eval",
                                                Sp(15) + "default <eval command to run>"},
                                               flags));
}

TEST(ComposeHelpTest, WideScreensAlignEveryFlagHelpAfterTheLongestCell) {
  const Lines app = AppScreenWith({kDescription}, WideFlags(true), {"  custom    " + kCustomHelp});
  const Lines custom =
      CustomScreenWith({kCustomHelp}, {"  <cmd> ...    " + kCmdHelp}, WideFlags(true));
  // Counted apart from the builders: usage, description, hint, two headings, three flags, one
  // command and four empty lines make 13.
  EXPECT_EQ(app.size(), 13u);
  EXPECT_EQ(custom.size(), 11u);
  // 115 is the least width that holds the longest line, 46 + 69; more room changes nothing.
  for (std::int64_t width : {std::int64_t{115}, std::int64_t{120}, std::int64_t{1000}, kMax}) {
    EXPECT_EQ(AppScreen(width), app) << width;
    EXPECT_EQ(CustomScreen(width), custom) << width;
  }
}

// At zero and negative widths the paragraphs fill at 80 and every block cell has
// no limit, so each help stays on one line.
TEST(ComposeHelpTest, ZeroAndNegativeWidthsKeepBlockCellsWhole) {
  const Lines app =
      AppScreenWith({kDescription}, NarrowFlags(true), {"  custom    " + kCustomHelp});
  const Lines custom =
      CustomScreenWith({kCustomHelp}, {"  <cmd> ...    " + kCmdHelp}, NarrowFlags(true));
  for (std::int64_t width : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-200}, kMin}) {
    EXPECT_EQ(AppScreen(width), app) << width;
    EXPECT_EQ(CustomScreen(width), custom) << width;
  }
  // Zero counts as 80 for paragraphs, so a description too long for 80 breaks.
  cmdline::Application long_text = Model();
  // long_text is a copy, so the shared model keeps its description. The doubled text has 70 + 1 +
  // 70 = 141 characters and needs a second line at 80.
  long_text.description = kDescription + " " + kDescription;
  // The usage and an empty line come first, so the description starts at index 2 and its second
  // line is index 3.
  EXPECT_EQ(cmdline::ComposeHelp(long_text, nullptr, 0)[3],
            cmdline::FillParagraph(long_text.description, 80)[1]);
  // Unlike zero, a negative width sets no limit on the description: all 141 characters stay on one
  // line.
  EXPECT_EQ(cmdline::ComposeHelp(long_text, nullptr, -1)[2], long_text.description);
}

TEST(ComposeHelpTest, WidthBoundaries) {
  const Lines app80 = AppScreen(80);
  const Lines custom80 = CustomScreen(80);
  const Lines app_one_line =
      AppScreenWith({kDescription}, NarrowFlags(true), {"  custom    " + kCustomHelp});
  const Lines custom_one_line =
      CustomScreenWith({kCustomHelp}, {"  <cmd> ...    " + kCmdHelp}, NarrowFlags(true));
  const Lines app_wide =
      AppScreenWith({kDescription}, WideFlags(false), {"  custom    " + kCustomHelp});
  const Lines custom_wide =
      CustomScreenWith({kCustomHelp}, {"  <cmd> ...    " + kCmdHelp}, WideFlags(false));
  // The argument's help in two lines, as the filler breaks it at width - 15.
  const auto custom_arg_broken = [](std::int64_t width) {
    // At 78 the help gets 63 columns, one fewer than its 64 characters. A failed EXPECT does not
    // stop the function, so at(1) below would throw if only one line came back.
    const Lines help = cmdline::FillParagraph(kCmdHelp, width - 15);
    EXPECT_EQ(help.size(), 2u) << width;
    return CustomScreenWith({kCustomHelp}, {"  <cmd> ...    " + help.at(0), Sp(15) + help.at(1)},
                            NarrowFlags(false));
  };
  struct Case {
    std::int64_t width;
    Lines app;
    Lines custom;
    std::size_t app_lines;
    std::size_t custom_lines;
  };
  // Going down, 114 is one column short of 115, so the variable note wraps under column 46. From
  // 112 to 111 the layout turns narrow and the note fits again, but the location cell now takes
  // its own line, so the count stays the same. At 87 the note wraps once more, and at 78 the
  // argument help breaks too, on the custom screen only.
  const Case cases[] = {
      {115, AppScreen(120), CustomScreen(120), 13, 11},
      {114, app_wide, custom_wide, 14, 12},
      {112, app_wide, custom_wide, 14, 12},
      {111, app_one_line, custom_one_line, 14, 12},
      {88, app_one_line, custom_one_line, 14, 12},
      {87, app80, custom80, 15, 13},
      {79, app80, custom80, 15, 13},
      {78, app80, custom_arg_broken(78), 15, 14},
      {70, app80, custom_arg_broken(70), 15, 14},
  };
  for (const Case& c : cases) {
    const Lines app = AppScreen(c.width);
    const Lines custom = CustomScreen(c.width);
    EXPECT_EQ(app.size(), c.app_lines) << c.width;
    EXPECT_EQ(custom.size(), c.custom_lines) << c.width;
    EXPECT_EQ(app, c.app) << c.width;
    EXPECT_EQ(custom, c.custom) << c.width;
  }
}

// Where each help text starts to break as the width shrinks.
TEST(ComposeHelpTest, NarrowWidthsBreakTheHelpTexts) {
  struct Case {
    std::int64_t width;
    bool custom_screen;
    std::string line;
    // False means the line must be absent, because its text has been broken.
    bool whole;
  };
  // The first pairs straddle the exact length of a line: the version line has 19 + 34 = 53
  // characters, whole at 53 and broken at 52. At 20 a flag help has a single column; at 19 it has
  // zero, so even the 69-character location help is whole again. The argument help, with its
  // 15-character prefix, does the same at 16 and 15.
  const Case cases[] = {
      {70, false, kDescription, true},
      {69, false, kDescription, false},
      {53, false, "  " + kVersionCell + Sp(4) + kVersionHelp, true},
      {52, false, "  " + kVersionCell + Sp(4) + kVersionHelp, false},
      {47, false, "  " + kHelpCell + Sp(7) + kHelpHelp, true},
      {46, false, "  " + kHelpCell + Sp(7) + kHelpHelp, false},
      {38, false, "  custom    " + kCustomHelp, true},
      {37, false, "  custom    " + kCustomHelp, false},
      {26, true, kCustomHelp, true},
      {25, true, kCustomHelp, false},
      // Below 20 the block fill width is zero or less: zero counts as 80.
      {20, false, "  " + kVersionCell + Sp(4) + kVersionHelp, false},
      {19, false, "  " + kVersionCell + Sp(4) + kVersionHelp, true},
      {19, false, Sp(19) + kLocationHelp + " " + kLocationEnv, true},
      {16, true, "  <cmd> ...    " + kCmdHelp, false},
      {15, true, "  <cmd> ...    " + kCmdHelp, true},
  };
  for (const Case& c : cases) {
    const Lines lines = c.custom_screen ? CustomScreen(c.width) : AppScreen(c.width);
    EXPECT_EQ(HasLine(lines, c.line), c.whole) << c.width << ": " << c.line;
  }
  // The usage and hint lines are never filled.
  for (std::int64_t width = -3; width <= 40; ++width) {
    EXPECT_EQ(AppScreen(width).front(), kUsage) << width;
    EXPECT_EQ(AppScreen(width).back(), kHint) << width;
    EXPECT_EQ(CustomScreen(width).front(), kCustomUsage) << width;
  }
}

TEST(ComposeHelpTest, ArgumentHelpOnEqualScoresKeepsEarlierLinesLonger) {
  // At fill widths 13 to 16 "run eval." + "eg: tuvo-eval" ties with "run eval. eg:"
  // + "tuvo-eval"; the longer earlier line is kept.
  for (std::int64_t width = 28; width <= 31; ++width) {
    const Lines lines = CustomScreen(width);
    // Index 5 is the first argument line only while the 26-character command help above it stays
    // on one line, as it does from 28 up. The next line, "run eval. eg:", has exactly the 13
    // characters available at 28.
    EXPECT_EQ(lines.at(5), "  <cmd> ...    command to") << width;
    EXPECT_EQ(lines.at(6), Sp(15) + "run eval. eg:") << width;
    EXPECT_EQ(lines.at(7), Sp(15) + "tuvo-eval") << width;
  }
}

}  // namespace
}  // namespace tuvo::cli
