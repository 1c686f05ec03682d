// Reading an environment variable through getenv.
#include "util/env.h"

#include <cstdlib>

namespace tuvo::util {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace tuvo::util
