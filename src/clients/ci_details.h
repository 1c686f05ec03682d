#pragma once

// The pull-request details a CI system gives its build: which CI it is, by its
// marker or by name, and the owner, repository, pull request and commit read
// from that CI's own variables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tuvo::clients {

// The word of TUVO_EVAL_CI that picks the CI by its marker.
inline constexpr std::string_view kCiAuto = "auto";

// What the explicit variables leave to the CI: true for each detail it may supply.
struct WantedDetails {
  bool owner = true;
  bool repo = true;
  bool pull_request = true;
  bool commit = true;
};

// The details a CI supplied, each only when it was wanted and the CI has it.
struct CiDetails {
  std::string_view ci;  // the CI's name, as TUVO_EVAL_CI writes it; empty: none found
  std::optional<std::string> owner = std::nullopt;
  std::optional<std::string> repo = std::nullopt;
  std::optional<std::int64_t> pull_request = std::nullopt;
  std::optional<std::string> commit = std::nullopt;  // 40 or 64 hex digits, lower case

  // Whether the CI supplied anything.
  bool any() const { return owner || repo || pull_request || commit; }
};

// The names of the CI systems, in the order kCiAuto tries their markers.
std::vector<std::string_view> CiNames();

// Whether choice is kCiAuto or one of CiNames().
bool IsCiChoice(std::string_view choice);

// The wanted details of the CI that choice names, or with kCiAuto of the first
// whose marker is set (none found: no details); or the error naming the first
// variable whose value is not of its form, or why the event payload cannot be read.
util::Result<CiDetails> ReadCiDetails(std::string_view choice, const WantedDetails& wanted);

}  // namespace tuvo::clients
