#pragma once

// The program's front end: its command model, the parsing of its command
// line, the fatal report and Main.
#include <span>
#include <string>
#include <vector>

#include "cli/custom.h"
#include "cmdline/model.h"
#include "util/error.h"

namespace tuvo::cli {

// The version switch: a text whose value is never used; it acts during parsing.
struct VersionFlag {
  std::string value;

  // Writes the "version" variable and a newline to standard output and exits 0.
  [[noreturn]] void BeforeApply(const cmdline::Application& app, const std::string& version) const;
  // Consumes no token and never fails.
  bool Decode() const { return true; }
  // The flag takes no value from the command line.
  static constexpr bool IsBool() { return true; }
};

// The global options.
struct Globals {
  std::string EvalPlatform;  // excluded from the command line; stays empty
  VersionFlag Version;
  std::string ResultLocation;
};

// The root of the command model: the global options and the `custom` command.
struct CLI : Globals {
  CustomCLI Custom;
};

// The command-line model: names, help texts, variables and defaults in order.
const cmdline::Application& Model();

// What the command line asks for once it has been parsed.
enum class ParseOutcome { kRun, kHelp, kVersion, kCommandLineError };

// The outcome of parsing, with the deepest command reached and the error, if any.
struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kRun;
  const cmdline::CommandSpec* deepest = nullptr;
  util::Status error;
};

// Parses args (the process arguments after the program path) into cli in the
// fixed phases: scan, help, reset from the environment, version, apply, validate.
// Has no effect beyond cli: serving help or the version is the caller's.
ParseResult ParseCommandLine(std::span<const std::string> args, CLI& cli);

// The fatal report: the help screen and an empty line first when command_line is
// given, then the error on standard error, and exit status 1.
[[noreturn]] void ExitWithError(const util::Error& error, const ParseResult* command_line);

// The whole program: logger, parse, dispatch and fatal report; returns the exit status.
int Main(int argc, char** argv);

}  // namespace tuvo::cli
