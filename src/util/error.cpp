// The note a failed check ends the process with, and system errors' texts.
#include "util/error.h"

#include <string.h>
#include <unistd.h>

#include <cstdlib>

#include "util/text.h"

namespace tuvo::util {

void FailedCheck(const char* what) {
  const std::string note = std::string("tuvo-eval: internal error: ") + what + "\n";
  // Best effort on the way to abort: there is nothing left to report a failure to.
  if (::write(STDERR_FILENO, note.data(), note.size()) < 0) {
  }
  std::abort();
}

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
