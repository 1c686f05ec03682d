// ParseCommandLine: the accepted forms, where the result location comes from,
// every rejection's message, and help and version over a run.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/common/rejection_cases.h"
#include "tests/common/scoped_env.h"

namespace tuvo::cli {
namespace {

// Keeps the outcome beside the values it filled in. result.deepest stays usable after Parse
// returns because it points into the static model from Model(), not into cli or the arguments.
struct Parsed {
  ParseResult result;
  CLI cli;
};

// Each call starts from a fresh CLI and reads EVALS_RESULT_LOCATION again, so a test must set the
// variable before calling. args leaves out the program path.
Parsed Parse(std::vector<std::string> args) {
  Parsed parsed;
  parsed.result = ParseCommandLine(args, parsed.cli);
  return parsed;
}

// cmd and location are the values expected once args has been parsed.
struct AcceptedCase {
  std::vector<std::string> args;
  std::vector<std::string> cmd;
  std::string location;
};

TEST(ParseTest, AcceptedFormsGiveTheirListAndLocation) {
  // A variable inherited from the environment would replace the default that the cases without the
  // flag expect.
  test::ScopedEnv unset("EVALS_RESULT_LOCATION", std::nullopt);
  // When the flag is repeated, ApplyValues overwrites the location for each value, so "a" then "b"
  // ends as "b". An empty value after "=" is kept and does not fall back to the default. An
  // invalid byte such as 0xFF becomes U+FFFD, the bytes EF BF BD.
  const AcceptedCase cases[] = {
      {{"custom", "./run-evals.sh", "suite-a"}, {"./run-evals.sh", "suite-a"}, "/results/summary"},
      {{"custom", "./run-evals.sh", "suite-a", "--result-location", "out.txt"},
       {"./run-evals.sh", "suite-a"},
       "out.txt"},
      {{"--result-location", "/tmp/out", "custom", "--", "./run-evals.sh", "-v", "suite-a"},
       {"./run-evals.sh", "-v", "suite-a"},
       "/tmp/out"},
      {{"--", "custom", "./run-evals.sh", "-v", "suite-a"},
       {"./run-evals.sh", "-v", "suite-a"},
       "/results/summary"},
      {{"custom", "--", "./run-evals.sh", "--help", "x"},
       {"./run-evals.sh", "--help", "x"},
       "/results/summary"},
      {{"custom", "./r", "--result-location", "a", "--result-location", "b"}, {"./r"}, "b"},
      {{"custom", "--result-location=", "./r"}, {"./r"}, ""},
      {{"--result-location", "-", "custom", "./r"}, {"./r"}, "-"},
      {{"--result-location=-x", "custom", "./r"}, {"./r"}, "-x"},
      {{"--result-location=a=b", "custom", "./r"}, {"./r"}, "a=b"},
      {{"custom", "custom", "-", ""}, {"custom", "-", ""}, "/results/summary"},
      {{"custom", "a b",
        "\xff"
        "x"},
       {"a b",
        "\xef\xbf\xbd"
        "x"},
       "/results/summary"},
      {{"--result-location", "\xc3\xa9\xfe", "custom", "./r"}, {"./r"}, "\xc3\xa9\xef\xbf\xbd"},
  };
  for (const AcceptedCase& c : cases) {
    const Parsed parsed = Parse(c.args);
    ASSERT_EQ(parsed.result.outcome, ParseOutcome::kRun) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(parsed.cli.Custom.CMD, c.cmd);
    EXPECT_EQ(parsed.cli.ResultLocation, c.location);
    EXPECT_EQ(parsed.cli.EvalPlatform, "");
    // Compares addresses: deepest must be the model's own entry for custom, not an equal copy.
    EXPECT_EQ(parsed.result.deepest, &Model().commands[0]);
  }
}

TEST(ParseTest, LocationComesFromTheFlagThenThePresentVariableThenTheDefault) {
  {
    // Present but empty still counts: ResetValues tests the pointer from getenv, not the length.
    test::ScopedEnv empty("EVALS_RESULT_LOCATION", std::string());
    EXPECT_EQ(Parse({"custom", "x"}).cli.ResultLocation, "");
  }
  {
    test::ScopedEnv set("EVALS_RESULT_LOCATION", std::string("/env/\xff"));
    EXPECT_EQ(Parse({"custom", "x"}).cli.ResultLocation, "/env/\xef\xbf\xbd");
    // The flag wins because ApplyValues runs after ResetValues has taken the variable.
    EXPECT_EQ(Parse({"custom", "x", "--result-location", "/flag"}).cli.ResultLocation, "/flag");
  }
}

TEST(ParseTest, RejectsWithTheMessageOfTheFirstProblem) {
  for (const test::RejectionCase& c : test::RejectionCases()) {
    const Parsed parsed = Parse(c.args);
    // A case may have no arguments at all, so args[0] is read only after this check.
    const std::string where = c.args.empty() ? "(nothing)" : c.args[0];
    ASSERT_EQ(parsed.result.outcome, ParseOutcome::kCommandLineError) << where;
    // Stops the test before error() is called on a status that holds none.
    ASSERT_FALSE(parsed.result.error.ok()) << where;
    EXPECT_EQ(parsed.result.error.error().message(), c.message) << where;
    // The command is null when scanning failed before custom was reached.
    EXPECT_EQ(parsed.result.deepest != nullptr, c.in_custom) << where;
  }
}

TEST(ParseTest, HelpWinsOverVersionAndVersionNeedsNoCommand) {
  // ParseCommandLine tests help before version, so their order does not matter, and returns for
  // either before Validate could report a missing command. Even "--help=false" asks for help.
  // After "--", both flags belong to the child command.
  const std::pair<std::vector<std::string>, ParseOutcome> cases[] = {
      {{"--version"}, ParseOutcome::kVersion},
      {{"custom", "./r", "--version"}, ParseOutcome::kVersion},
      {{"--version", "--version", "custom"}, ParseOutcome::kVersion},
      {{"--version", "--help"}, ParseOutcome::kHelp},
      {{"--help", "--version"}, ParseOutcome::kHelp},
      {{"--help=false"}, ParseOutcome::kHelp},
      {{"-h", "custom"}, ParseOutcome::kHelp},
      {{"--help=YES", "-h"}, ParseOutcome::kHelp},
      {{"custom", "./r", "-h"}, ParseOutcome::kHelp},
      {{"custom", "--", "./r", "-h"}, ParseOutcome::kRun},
      {{"custom", "--", "./r", "--version"}, ParseOutcome::kRun},
  };
  for (const auto& [args, outcome] : cases) {
    EXPECT_EQ(Parse(args).result.outcome, outcome) << args[0] << " " << args.size();
  }
  // Scanning continues past -h, so the custom that follows is still recorded as the deepest
  // command.
  EXPECT_NE(Parse({"-h", "custom"}).result.deepest, nullptr);
  EXPECT_EQ(Parse({"--help"}).result.deepest, nullptr);
}

}  // namespace
}  // namespace tuvo::cli
