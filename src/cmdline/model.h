#pragma once

// The command model: the flags, commands and arguments that the parser reads
// and the help screens list, and the names derived from field names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuvo::cmdline {

// How many values a flag takes from the command line, and in which forms.
enum class FlagArity {
  kSwitch,        // takes no value at all (--version)
  kOptionalBool,  // takes no value, or an attached boolean (--help=false)
  kText,          // takes one text value, attached or as the next token
};

// Which field of the model a flag fills; lets the front end act on it.
enum class FlagRole { kHelp, kVersion, kResultLocation };

// The parsing metadata of one flag, as declared by the command model.
struct FlagSpec {
  FlagRole role;
  std::string long_name;  // without dashes: "result-location"
  char short_name = 0;    // 'h', or 0 when the flag has no short form
  FlagArity arity = FlagArity::kSwitch;
  std::string value_kind;         // kind named in value errors: "string"
  std::string help;               // help text, after expansion
  std::vector<std::string> envs;  // environment variables, in order
  std::string default_text;       // declared default, "" when none
  bool hidden = false;
};

// One positional argument of a command.
struct ArgSpec {
  std::string name;  // "cmd"
  std::string help;
  bool required = true;
  bool repeated = true;  // collects several values: summarised "<cmd> ..."
};

// One command word and what it takes.
struct CommandSpec {
  std::string name;  // "custom"
  std::string help;
  std::vector<ArgSpec> args;
  bool hidden = false;
};

// The whole command model in declaration order; the order drives help listings,
// candidate lists and dispatch alike.
struct Application {
  std::string name;
  std::string description;
  std::vector<FlagSpec> flags;  // all flags belong to the top level
  std::vector<CommandSpec> commands;
};

// The command-line name derived from a field name: cut into words where the
// character class changes, a capital run giving its last capital to a following
// lower-case word, joined with "-" and lower-cased ("ResultLocation" gives
// "result-location", "CMD" gives "cmd").
std::string FieldToName(std::string_view field);

// The summary of a positional argument in help and messages: "<cmd> ...".
std::string ArgSummary(const ArgSpec& arg);

}  // namespace tuvo::cmdline
