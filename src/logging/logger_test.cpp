#include "logging/logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace tuvo::logging {
namespace {

// Sets TZ for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// 2025-01-15T08:30:05 UTC.
constexpr time_t kExampleSeconds = 1736929805;

std::string Line(long nanos, std::string_view message, std::initializer_list<Attr> attrs) {
  std::string out;
  ComposeLine(out, timespec{kExampleSeconds, nanos}, "INFO", message,
              std::span<const Attr>(attrs.begin(), attrs.size()));
  return out;
}

TEST(LoggerTest, ComposesTheDocumentedExampleLine) {
  ScopedTimeZone utc("UTC");
  EXPECT_EQ(Line(418273551, "executing...", {{"command", "./run-evals.sh --suite smoke"}}),
            "{\"time\":\"2025-01-15T08:30:05.418273551Z\",\"level\":\"INFO\",\"msg\":"
            "\"executing...\",\"command\":\"./run-evals.sh --suite smoke\"}\n");
}

TEST(LoggerTest, TrimsTrailingZerosOfTheFraction) {
  ScopedTimeZone utc("UTC");
  const std::pair<long, std::string> cases[] = {
      {0, "2025-01-15T08:30:05Z"},
      {500000000, "2025-01-15T08:30:05.5Z"},
      {1, "2025-01-15T08:30:05.000000001Z"},
      {120000000, "2025-01-15T08:30:05.12Z"},
  };
  for (const auto& [nanos, expected] : cases) {
    std::string out;
    AppendRfc3339(out, timespec{kExampleSeconds, nanos});
    EXPECT_EQ(out, expected);
  }
}

TEST(LoggerTest, WritesTheLocalZoneOffset) {
  const std::pair<const char*, std::string> cases[] = {
      {"<+02>-2", "2025-01-15T10:30:05+02:00"},
      {"<-0530>+5:30", "2025-01-15T03:00:05-05:30"},
      {"", "2025-01-15T08:30:05Z"},
  };
  for (const auto& [zone, expected] : cases) {
    ScopedTimeZone scoped(zone);
    std::string out;
    AppendRfc3339(out, timespec{kExampleSeconds, 0});
    EXPECT_EQ(out, expected) << zone;
  }
}

TEST(LoggerTest, EscapesKeysMessagesAndValues) {
  ScopedTimeZone utc("UTC");
  EXPECT_EQ(Line(0, "", {{"error", "open /results/summary: no such file or directory"}}),
            "{\"time\":\"2025-01-15T08:30:05Z\",\"level\":\"INFO\",\"msg\":\"\","
            "\"error\":\"open /results/summary: no such file or directory\"}\n");
  EXPECT_EQ(Line(0, "q\"\\\n\r\t\x01\x7f<>&/\xff\xc3\xa9\xe2\x80\xa8", {{"k\n", "\xff"}}),
            "{\"time\":\"2025-01-15T08:30:05Z\",\"level\":\"INFO\",\"msg\":"
            "\"q\\\"\\\\\\n\\r\\t\\u0001\x7f<>&/\\ufffd\xc3\xa9\\u2028\","
            "\"k\\n\":\"\\ufffd\"}\n");
}

TEST(LoggerTest, ReusesItsBufferWithoutLeftovers) {
  ScopedTimeZone utc("UTC");
  std::string out;
  ComposeLine(out, timespec{kExampleSeconds, 0}, "INFO", std::string(1024, 'x'), {});
  ComposeLine(out, timespec{kExampleSeconds, 0}, "INFO", "short", {});
  EXPECT_EQ(out, "{\"time\":\"2025-01-15T08:30:05Z\",\"level\":\"INFO\",\"msg\":\"short\"}\n");
}

}  // namespace
}  // namespace tuvo::logging
