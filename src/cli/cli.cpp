#include "cli/cli.h"

#include <unistd.h>

#include <cstdlib>

#include <map>

#include "cmdline/help.h"
#include "logging/logger.h"
#include "version/version.h"

namespace tuvo::cli {

void VersionFlag::BeforeApply(const cmdline::Application& app, const std::string& version) const {
  (void)app;
  const std::string line = version + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
  std::_Exit(0);
}

namespace {

cmdline::Application BuildModel() {
  using cmdline::FieldToName;
  const std::map<std::string, std::string> vars = {{"version", kVersion}};
  const auto text = [&](std::string_view declared) { return cmdline::ExpandText(declared, vars); };

  cmdline::Application app;
  app.name = "tuvo-eval";
  app.description = text("Run LLM evals with various platforms like braintrust, langsmith etc...");

  cmdline::FlagSpec help;
  help.role = cmdline::FlagRole::kHelp;
  help.long_name = "help";
  help.short_name = 'h';
  help.value = cmdline::FlagValue::kOptionalBool;
  help.value_kind = "bool";
  help.help = text("Show context-sensitive help.");
  app.flags.push_back(help);

  cmdline::FlagSpec version;
  version.role = cmdline::FlagRole::kVersion;
  version.long_name = "version";
  version.value = cmdline::FlagValue::kSwitch;
  version.help = text("Print version information and quit");
  app.flags.push_back(version);

  cmdline::FlagSpec result_location;
  result_location.role = cmdline::FlagRole::kResultLocation;
  result_location.long_name = FieldToName("ResultLocation");
  result_location.value = cmdline::FlagValue::kText;
  result_location.value_kind = "string";
  result_location.help = text("Location for file with eval result artifacts");
  result_location.envs = {"EVALS_RESULT_LOCATION"};
  result_location.default_text = "/results/summary";
  app.flags.push_back(result_location);

  cmdline::ArgSpec cmd;
  cmd.name = FieldToName("CMD");
  cmd.help = text("command to run eval. eg: tuvo-eval default <eval command to run>");
  cmd.required = true;
  cmd.repeated = true;

  cmdline::CommandSpec custom;
  custom.name = FieldToName("Custom");
  custom.help = text("Run evals with no platform");
  custom.args.push_back(cmd);
  app.commands.push_back(custom);
  return app;
}

}  // namespace

const cmdline::Application& Model() {
  static const cmdline::Application app = BuildModel();
  return app;
}

int Main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  logging::Install();
  return 0;
}

}  // namespace tuvo::cli
