// getPrNumber on any address must agree with a plain scan written here: the
// same number, or the same error text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clients/publisher.h"

namespace {

struct Expected {
  bool ok = false;
  std::int64_t number = 0;
  std::string error;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leftmost "/pull/" followed by a digit, all the digits after it, and
// their value when it fits a signed 64-bit integer.
Expected Scan(std::string_view url) {
  for (std::size_t at = 0; at + 6 < url.size(); ++at) {
    if (url.substr(at, 6) != "/pull/" || !IsDigit(url[at + 6])) continue;
    std::size_t end = at + 6;
    while (end < url.size() && IsDigit(url[end])) ++end;
    const std::string digits(url.substr(at + 6, end - at - 6));
    std::string significant = digits.substr(digits.find_first_not_of('0') == std::string::npos
                                                ? digits.size()
                                                : digits.find_first_not_of('0'));
    const std::string kMax = "9223372036854775807";
    if (significant.size() > kMax.size() ||
        (significant.size() == kMax.size() && significant > kMax)) {
      return {false, 0, "failed to parse PR number: " + digits};
    }
    return {true, significant.empty() ? 0 : std::stoll(significant), ""};
  }
  return {false, 0, "no PR number found in URL: " + std::string(url)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const Expected expected = Scan(url);
  const auto got = tuvo::clients::getPrNumber(url);
  if (got.ok() != expected.ok || (got.ok() && got.value() != expected.number) ||
      (!got.ok() && got.error().message() != expected.error)) {
    std::fprintf(stderr, "getPrNumber disagrees with the reference scan\n");
    std::abort();
  }
  return 0;
}
