#include "cli/cli.h"

#include <unistd.h>

#include <cstdlib>

#include "logging/logger.h"
#include "version/version.h"

namespace tuvo::cli {

void VersionFlag::BeforeApply(const cmdline::Application& app, const std::string& version) const {
  (void)app;
  const std::string line = version + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
  std::_Exit(0);
}

const cmdline::Application& Model() {
  static const cmdline::Application app{};
  return app;
}

int Main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  logging::Install();
  return 0;
}

}  // namespace tuvo::cli
