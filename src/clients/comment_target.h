#pragma once

// Where update and replace mode write: the pull request's issue, and the
// marker line that tells one key's comments apart.
#include <cstdint>
#include <string>
#include <string_view>

namespace tuvo::clients {

// The issue whose comments are written.
struct CommentTarget {
  std::string_view owner;
  std::string_view repo;
  std::int64_t number = 0;
};

// The first line of every comment body of key: "<!-- tuvo-eval:comment key=KEY -->".
inline std::string CommentMarker(std::string_view key) {
  return "<!-- tuvo-eval:comment key=" + std::string(key) + " -->";
}

}  // namespace tuvo::clients
