#include "cli/custom.h"

#include "cli/cli.h"

namespace tuvo::cli {

util::Status CustomCLI::Run(const Globals& globals) const {
  (void)globals;
  if (CMD.empty()) return util::Error("no command specified");
  return util::Error("running commands is not built yet");
}

}  // namespace tuvo::cli
