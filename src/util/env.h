#pragma once

// The value of an environment variable, with an unset one read as empty.
#include <string_view>

namespace tuvo::util {

// The value of the environment variable name; empty when it is unset.
std::string_view Env(const char* name);

}  // namespace tuvo::util
