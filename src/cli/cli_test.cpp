#include "cli/cli.h"

#include <gtest/gtest.h>

namespace tuvo::cli {
namespace {

TEST(CliTest, PlaceholderUntilTheParserLands) { SUCCEED(); }

}  // namespace
}  // namespace tuvo::cli
