#pragma once

#include <string>

#include "cli/custom.h"
#include "cmdline/model.h"

namespace tuvo::cli {

// The version switch: a text whose value is never used; it acts during parsing.
struct VersionFlag {
  std::string value;

  // Writes the "version" variable and a newline to standard output and exits 0.
  void BeforeApply(const cmdline::Application& app, const std::string& version) const;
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

// The whole program: logger, parse, dispatch and fatal report; returns the exit status.
int Main(int argc, char** argv);

}  // namespace tuvo::cli
