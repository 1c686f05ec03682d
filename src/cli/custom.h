#pragma once

// The `custom` command, which runs an evaluation command and posts its summary.
#include <string>
#include <vector>

#include "util/error.h"

namespace tuvo::cli {

struct Globals;

// The `custom` command: runs an evaluation command with no platform.
struct CustomCLI {
  // The evaluation command and its arguments, in command-line order.
  std::vector<std::string> CMD;

  // Runs CMD as a child process, then posts a non-empty summary from
  // globals.ResultLocation as a pull-request comment.
  util::Status Run(const Globals& globals) const;
};

}  // namespace tuvo::cli
