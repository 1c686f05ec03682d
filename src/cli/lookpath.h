#pragma once

// Finding the executable a command name stands for on PATH, and paths
// cleaned by lexical processing alone.
#include <string>
#include <string_view>

#include "util/error.h"

namespace tuvo::cli {

// The shortest path naming the same file as path by lexical processing alone:
// repeated slashes merged, "." elements dropped, ".." elements resolved against
// the element before them (or dropped at the root); "" and "." give ".".
std::string CleanPath(std::string_view path);

// The path of the executable that a name without "/" stands for, searched on
// path_list (the value of PATH, empty when unset); an error "exec: NAME: reason"
// when no directory holds it or the first one that does is relative.
util::Result<std::string> LookPath(std::string_view name, std::string_view path_list);

}  // namespace tuvo::cli
