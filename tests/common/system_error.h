#pragma once

// Failed system calls of the test helpers turned into std::system_error.
#include <string_view>

namespace tuvo::test {

// Throws std::system_error for errno, naming what, unless ok.
void CheckCall(bool ok, std::string_view what);

// Throws std::system_error for error, naming what, unless error is 0; for the
// calls that return an error number instead of setting errno (posix_spawn).
void CheckErrorNumber(int error, std::string_view what);

}  // namespace tuvo::test
