// Throwing std::system_error for errno or a returned error number.
#include "tests/common/system_error.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace tuvo::test {

void CheckCall(bool ok, std::string_view what) {
  if (!ok) CheckErrorNumber(errno, what);
}

void CheckErrorNumber(int error, std::string_view what) {
  if (error != 0) throw std::system_error(error, std::generic_category(), std::string(what));
}

}  // namespace tuvo::test
