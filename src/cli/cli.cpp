// The command model of tuvo-eval, the phases of parsing its command line, the
// fatal report on standard error, and Main's dispatch.
#include "cli/cli.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>

#include "cmdline/help.h"
#include "cmdline/parser.h"
#include "logging/logger.h"
#include "util/utf8.h"
#include "util/write_all.h"
#include "version/version.h"

namespace tuvo::cli {
namespace {

// Ends the process at once: nothing is buffered, so nothing is lost.
[[noreturn]] void Exit(int status) { std::_Exit(status); }

}  // namespace

void VersionFlag::BeforeApply(const cmdline::Application& app, const std::string& version) const {
  static_cast<void>(app);
  // The version request returns no error: a line that cannot be written is lost.
  static_cast<void>(util::WriteAll(STDOUT_FILENO, version + "\n"));
  Exit(0);
}

namespace {

// The summary file when neither the command line nor the environment names one.
constexpr const char* kDefaultResultLocation = "/results/summary";
// The variable that names the summary file when the command line does not.
constexpr const char* kResultLocationEnv = "EVALS_RESULT_LOCATION";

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
  help.arity = cmdline::FlagArity::kOptionalBool;
  help.value_kind = "bool";
  help.help = text("Show context-sensitive help.");
  app.flags.push_back(help);

  cmdline::FlagSpec version;
  version.role = cmdline::FlagRole::kVersion;
  version.long_name = "version";
  version.arity = cmdline::FlagArity::kSwitch;
  version.help = text("Print version information and quit");
  app.flags.push_back(version);

  cmdline::FlagSpec result_location;
  result_location.role = cmdline::FlagRole::kResultLocation;
  result_location.long_name = FieldToName("ResultLocation");
  result_location.arity = cmdline::FlagArity::kText;
  result_location.value_kind = "string";
  result_location.help = text("Location for file with eval result artifacts");
  result_location.envs = {kResultLocationEnv};
  result_location.default_text = kDefaultResultLocation;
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

namespace {

constexpr std::string_view kErrorLeader = "tuvo-eval: error: ";

// The message laid out under the leader: later lines indented to its width.
std::string ErrorLines(std::string_view message) {
  std::string text(kErrorLeader);
  const std::string indent(kErrorLeader.size(), ' ');
  for (;;) {
    const std::size_t newline = message.find('\n');
    text.append(message.substr(0, newline));
    text += '\n';
    if (newline == std::string_view::npos) break;
    message.remove_prefix(newline + 1);
    text += indent;
  }
  return text;
}

// Resets the model's values, then takes the result location from the environment
// when the variable is present, even empty, and the default otherwise.
void ResetValues(CLI& cli) {
  static_cast<Globals&>(cli) = Globals{};
  cli.Custom = CustomCLI{};
  const char* from_env = std::getenv(kResultLocationEnv);
  cli.ResultLocation =
      from_env != nullptr ? util::ToValidUtf8(from_env) : std::string(kDefaultResultLocation);
}

void ApplyValues(const cmdline::ParseState& state, CLI& cli) {
  for (const cmdline::FlagValueGiven& given : state.values) {
    if (given.flag->role == cmdline::FlagRole::kResultLocation) {
      cli.ResultLocation = util::ToValidUtf8(given.value);
    }
  }
  for (const std::string& arg : state.args) cli.Custom.CMD.push_back(util::ToValidUtf8(arg));
}

}  // namespace

ParseResult ParseCommandLine(std::span<const std::string> args, CLI& cli) {
  const cmdline::Application& app = Model();
  cmdline::ParseState state;
  ParseResult result;
  const auto fail = [&](util::Status error) {
    result.outcome = ParseOutcome::kCommandLineError;
    result.deepest = state.command;
    result.error = std::move(error);
    return result;
  };
  if (util::Status scanned = cmdline::Scan(app, args, state); !scanned.ok()) {
    return fail(std::move(scanned));
  }
  result.deepest = state.command;
  if (state.help) {
    result.outcome = ParseOutcome::kHelp;
    return result;
  }
  ResetValues(cli);
  if (state.version) {
    result.outcome = ParseOutcome::kVersion;
    return result;
  }
  ApplyValues(state, cli);
  if (util::Status valid = cmdline::Validate(app, state); !valid.ok()) {
    return fail(std::move(valid));
  }
  return result;
}

void ExitWithError(const util::Error& error, const ParseResult* command_line) {
  if (command_line != nullptr) {
    // The screen and the empty line are best effort: the error line still follows.
    static_cast<void>(cmdline::PrintHelp(Model(), command_line->deepest));
    static_cast<void>(util::WriteAll(STDOUT_FILENO, "\n"));
  }
  // Nothing is left to report a failure of the report itself to.
  static_cast<void>(util::WriteAll(STDERR_FILENO, ErrorLines(error.message())));
  Exit(1);
}

int Main(int argc, char** argv) {
  // A closed standard output must not kill the program: a failed write is an
  // error value (or, for log lines, silently lost), never SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  logging::Install();
  CLI cli;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParseResult parsed = ParseCommandLine(args, cli);
  switch (parsed.outcome) {
    case ParseOutcome::kCommandLineError:
      ExitWithError(parsed.error.error(), &parsed);
    case ParseOutcome::kHelp:
      if (util::Status printed = cmdline::PrintHelp(Model(), parsed.deepest); !printed.ok()) {
        ExitWithError(printed.error(), &parsed);
      }
      Exit(0);
    case ParseOutcome::kVersion:
      cli.Version.BeforeApply(Model(), kVersion);
    case ParseOutcome::kRun:
      break;
  }
  if (util::Status run = cli.Custom.Run(cli); !run.ok()) ExitWithError(run.error(), nullptr);
  return 0;
}

}  // namespace tuvo::cli
