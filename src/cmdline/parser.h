#pragma once

// Scanning a command line by the command model into what it asks for, and
// checking that the scan is complete.
#include <span>
#include <string>
#include <vector>

#include "cmdline/model.h"
#include "util/error.h"

namespace tuvo::cmdline {

// A text value given on the command line for a flag.
struct FlagValueGiven {
  const FlagSpec* flag;
  std::string value;
};

// What a scan of the command line found, as far as it got.
struct ParseState {
  const CommandSpec* command = nullptr;  // the deepest command reached
  bool help = false;                     // the help switch occurred
  bool version = false;                  // the version switch occurred
  std::vector<FlagValueGiven> values;    // text values in command-line order
  std::vector<std::string> args;         // the command's list, as typed
};

// Reads tokens left to right by the grammar into state; returns the message of
// the first token that fails, leaving state as far as the scan reached.
util::Status Scan(const Application& app, std::span<const std::string> tokens, ParseState& state);

// Checks a complete scan: a command word, then its required arguments.
util::Status Validate(const Application& app, const ParseState& state);

// The flag candidates for suggestions: each long form, then its short form.
std::vector<std::string> FlagCandidates(const Application& app);

// The command candidates for suggestions: each visible command word.
std::vector<std::string> CommandCandidates(const Application& app);

}  // namespace tuvo::cmdline
