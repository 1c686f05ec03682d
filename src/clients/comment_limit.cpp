// Fitting a summary to the comment limit, in code points or in bytes, cut after a
// line end where one is near.
#include "clients/comment_limit.h"

#include <algorithm>

#include "util/utf8.h"

namespace tuvo::clients {
namespace {

constexpr std::string_view kNoticeStart = "\n<p><em>Summary cut to ";
constexpr std::string_view kNoticeOf = " of ";
constexpr std::string_view kNoticeEnd = " characters to fit the comment limit.</em></p>\n";
// The notice's code points, one a byte, other than the digits of its two counts.
constexpr std::size_t kNoticeFixed = kNoticeStart.size() + kNoticeOf.size() + kNoticeEnd.size();
// The last code points before the cut in which it looks for a line end to end after.
constexpr std::size_t kLineWindow = 2048;

// The number of decimal digits of n.
std::size_t DecimalDigits(std::size_t n) {
  std::size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// The notice after a summary of total code points cut to its first kept.
std::string Notice(std::size_t kept, std::size_t total) {
  std::string notice(kNoticeStart);
  notice.append(std::to_string(kept)).append(kNoticeOf).append(std::to_string(total));
  notice.append(kNoticeEnd);
  return notice;
}

// The largest count whose value and decimal digits together fit in budget; 0 when
// none does.
std::size_t LargestCount(std::size_t budget) {
  if (budget == 0) return 0;
  std::size_t count = budget - 1;
  while (count > 0 && count + DecimalDigits(count) > budget) --count;
  return count;
}

// summary of total code points cut after its first count, or after the last line feed
// among the last kLineWindow of them when there is one, and the notice for what it keeps.
FittedSummary CutAfter(std::string_view summary, std::size_t count, std::size_t total) {
  const std::size_t window_start = count > kLineWindow ? count - kLineWindow : 0;
  std::size_t end = 0;
  std::size_t line_end = 0;
  std::size_t line_end_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= window_start && summary[end] == '\n') {
      line_end = end + 1;
      line_end_count = i + 1;
    }
    end += util::DecodeRune(summary, end).size;
  }
  if (line_end_count == 0) {
    line_end = end;
    line_end_count = count;
  }
  return {summary.substr(0, line_end), Notice(line_end_count, total), total};
}

}  // namespace

FittedSummary FitSummary(std::string_view summary, std::size_t prefix_runes, std::size_t limit) {
  // A summary has no more code points than bytes, so one that fits in bytes fits.
  if (prefix_runes + summary.size() <= limit) return {summary, std::string(), 0};
  const std::size_t total = util::CountRunes(summary);
  if (prefix_runes + total <= limit) return {summary, std::string(), 0};

  // The notice is ASCII: one code point a byte, the kept count's digits aside.
  const std::size_t fixed = prefix_runes + kNoticeFixed + DecimalDigits(total);
  const std::size_t count = std::min(LargestCount(limit > fixed ? limit - fixed : 0), total);
  return CutAfter(summary, count, total);
}

FittedSummary FitSummaryToBytes(std::string_view summary, std::size_t limit_bytes) {
  if (summary.size() <= limit_bytes) return {summary, std::string(), 0};
  const std::size_t total = util::CountRunes(summary);
  const std::size_t fixed = kNoticeFixed + DecimalDigits(total);
  // Even the notice of nothing kept has one digit for the kept count.
  if (limit_bytes < fixed + 1) return {summary.substr(0, 0), std::string(), total};

  // What is left for the kept bytes and the digits of their count. Both grow with
  // each code point taken, so the first one that does not fit ends the count.
  const std::size_t budget = limit_bytes - fixed;
  std::size_t end = 0;
  std::size_t count = 0;
  while (end < summary.size()) {
    const std::size_t next = end + util::DecodeRune(summary, end).size;
    if (next + DecimalDigits(count + 1) > budget) break;
    end = next;
    ++count;
  }
  return CutAfter(summary, count, total);
}

}  // namespace tuvo::clients
