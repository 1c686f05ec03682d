#pragma once

// Reading the summary file whole, whatever kind of file it is.
#include <string>

#include "util/error.h"

namespace tuvo::cli {

// The whole content of the file at path, read to its end (pipes and special
// files included); an error "open PATH: reason" or "read PATH: reason".
util::Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace tuvo::cli
