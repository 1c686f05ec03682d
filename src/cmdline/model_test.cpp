// FieldToName and ArgSummary: names cut where the character class changes,
// and the summaries of single and repeated arguments.
#include "cmdline/model.h"

#include <gtest/gtest.h>

namespace tuvo::cmdline {
namespace {

TEST(ModelTest, DerivesNamesFromFieldNames) {
  // "CMD" stays one word because no lower-case run follows it, while "Version2" is cut where the
  // digit begins.
  const std::pair<std::string, std::string> cases[] = {
      {"ResultLocation", "result-location"},
      {"Custom", "custom"},
      {"CMD", "cmd"},
      {"EvalPlatform", "eval-platform"},
      {"HTTPServer", "http-server"},
      {"Version2", "version-2"},
      {"lower", "lower"},
  };
  for (const auto& [field, name] : cases) EXPECT_EQ(FieldToName(field), name) << field;
}

TEST(ModelTest, SummarisesArguments) {
  EXPECT_EQ(ArgSummary({"cmd", "", true, true}), "<cmd> ...");
  EXPECT_EQ(ArgSummary({"file", "", true, false}), "<file>");
}

}  // namespace
}  // namespace tuvo::cmdline
