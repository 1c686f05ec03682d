#pragma once

// The comment limit: how much of a summary fits, in code points or in bytes, and the
// notice after a cut.
#include <cstddef>
#include <string>
#include <string_view>

namespace tuvo::clients {

// A summary fitted to a comment limit: what to send of it, and the notice that follows a cut.
struct FittedSummary {
  std::string_view kept;       // the summary's first code points (a view into the summary)
  std::string notice;          // empty when the summary was not cut
  std::size_t characters = 0;  // the summary's code points; set only when cut
};

// summary fitted so that prefix_runes + its kept part + the notice have at most limit code
// points (limit >= 1024, prefix_runes small, e.g. a 100-character marker line).
FittedSummary FitSummary(std::string_view summary, std::size_t prefix_runes, std::size_t limit);

// summary fitted so that its kept part and the notice have at most limit_bytes bytes, cut as
// FitSummary cuts. When limit_bytes cannot hold even the notice, kept and notice are both
// empty and characters is set: nothing of the summary fits.
FittedSummary FitSummaryToBytes(std::string_view summary, std::size_t limit_bytes);

}  // namespace tuvo::clients
