#pragma once

// GitHub Actions' step summary: the evaluation's summary appended to the file
// the runner names, within the size the runner accepts.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tuvo::cli {

// The most bytes a step summary file may hold: GitHub's runner shows nothing of a
// larger one.
inline constexpr std::size_t kStepSummaryLimit = 1048576;

// Appends summary to the regular file at path, created when missing, cut as the
// comment limit cuts and followed by its notice so that the file holds at most
// kStepSummaryLimit bytes. Fails, having written nothing, when path cannot be
// opened, is not a regular file or has no room left for even the notice.
util::Status AppendStepSummary(const std::string& path, std::string_view summary);

}  // namespace tuvo::cli
