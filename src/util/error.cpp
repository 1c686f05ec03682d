#include "util/error.h"

#include <string.h>

#include "util/ascii.h"

namespace tuvo::util {

std::string ErrnoDescription(int errnum) {
  // strerrordesc_np is not translated by the locale, so texts stay stable.
  const char* text = strerrordesc_np(errnum);
  std::string description = text != nullptr ? text : "errno " + std::to_string(errnum);
  if (!description.empty()) description[0] = ToLowerAscii(description[0]);
  return description;
}

Error SystemError(std::string_view prefix, int errnum) {
  std::string message(prefix);
  message += ": ";
  message += ErrnoDescription(errnum);
  return Error(std::move(message));
}

}  // namespace tuvo::util
