#pragma once

// Suggestions for a mistyped flag or command: the candidates that begin with
// it or lie within two edits of it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tuvo::cmdline {

// The edit distance between a and b counted over code points.
std::size_t EditDistance(std::string_view a, std::string_view b);

// base with ", did you mean X?" or ", did you mean one of X, Y?" appended for the
// candidates that begin with typed or lie within edit distance 2 of it, in order.
std::string WithSuggestion(std::string base, std::string_view typed,
                           const std::vector<std::string>& candidates);

}  // namespace tuvo::cmdline
