#pragma once

// The error of a variable whose value breaks its rule.
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"
#include "util/quote.h"

namespace tuvo::clients {

// The error "NAME must be RULE, not "VALUE"", value in the quoted form.
inline util::Error Refusal(std::string_view name, std::string_view rule, std::string_view value) {
  std::string message(name);
  message.append(" must be ").append(rule).append(", not ").append(util::Quote(value));
  return util::Error(std::move(message));
}

}  // namespace tuvo::clients
