// ParseInt64: whole decimals in 64-bit range, signed or not, and nothing else.
#include "util/parse_int.h"

#include <gtest/gtest.h>

#include <limits>

namespace tuvo::util {
namespace {

// Parses each row of one table twice, with a sign allowed and with none, and checks each result
// against its own column; the two limits below mark the last values that fit.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ParseInt64Test, TakesOnlyWholeDecimalsWithinRange) {
  struct Case {
    // A view can carry an explicit length, so the row of "12" and a NUL reaches the parser as
    // three bytes; measured as a C string it would end at the NUL and read as 12.
    std::string_view text;
    std::optional<std::int64_t> with_sign;  // Sign::kOptional
    std::optional<std::int64_t> unsigned_;  // Sign::kNone
  };
  // The negative limit lies one further from zero than the positive one, so 9223372036854775808
  // fits only behind a minus.
  const Case cases[] = {
      {"80", 80, 80},
      {"+50", 50, std::nullopt},
      {"-7", -7, std::nullopt},
      {"0", 0, 0},
      {"-0", 0, std::nullopt},
      {"007", 7, 7},
      {"9223372036854775807", kMax, kMax},
      {"-9223372036854775808", kMin, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-5", std::nullopt, std::nullopt},
      {"-+5", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {" 80", std::nullopt, std::nullopt},
      {"80 ", std::nullopt, std::nullopt},
      {"8x", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {std::string_view("12\0", 3), std::nullopt, std::nullopt},
      {"\xd9\xa3", std::nullopt, std::nullopt},  // ARABIC-INDIC DIGIT THREE
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt64(c.text, Sign::kOptional), c.with_sign) << c.text;
    EXPECT_EQ(ParseInt64(c.text, Sign::kNone), c.unsigned_) << c.text;
  }
}

}  // namespace
}  // namespace tuvo::util
