#include "util/error.h"

#include <string.h>

namespace tuvo::util {

std::string ErrnoDescription(int errnum) {
  // strerrordesc_np is not translated by the locale, so texts stay stable.
  const char* text = strerrordesc_np(errnum);
  std::string description = text != nullptr ? text : "errno " + std::to_string(errnum);
  if (!description.empty() && description[0] >= 'A' && description[0] <= 'Z') {
    description[0] = static_cast<char>(description[0] - 'A' + 'a');
  }
  return description;
}

Error SystemError(std::string_view prefix, int errnum) {
  std::string message(prefix);
  message += ": ";
  message += ErrnoDescription(errnum);
  return Error(std::move(message));
}

}  // namespace tuvo::util
