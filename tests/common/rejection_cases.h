/*
 * Holds a table of rejected command lines, each with its exact error text and the command level at
 * which it is refused. Between them the entries also pin down which error wins: an unknown flag is
 * reported whether it stands before or after --help, and so is a stray argument after --help or
 * --version.
 */
#pragma once

// Every way the command line can be rejected, with the exact message and the
// command whose screen comes first. Shared by the parser's unit tests and the
// end-to-end tests of the built program, so both check one list.
#include <string>
#include <vector>

namespace tuvo::test {

// The table fills this struct by position, so a change in the order of the fields has to be made
// in every entry as well.
struct RejectionCase {
  // An empty list and a list holding one empty string are different cases: the first expects a
  // missing command, the second an unexpected argument with an empty name.
  std::vector<std::string> args;  // the command line after the program name
  // Compared whole, so the order of suggestions counts: --v lists "-h" before "--version", while
  // --h lists "--help" before "-h". The text may also differ from what was typed, as --help=Maybe
  // is reported with "maybe".
  std::string message;            // the message after "tuvo-eval: error: "
  // Stays false when the error comes before `custom` is reached, even if args contain it: in
  // --result-location --version custom x the flag's value is refused first.
  bool in_custom;                 // whether the deepest command reached is `custom`
};

inline const std::vector<RejectionCase>& RejectionCases() {
  // Built on the first call and shared by later ones, so the returned reference stays good until
  // the program's statics are destroyed.
  static const std::vector<RejectionCase> cases = {
      {{}, R"(expected "custom")", false},
      {{"custom"}, R"(expected "<cmd> ...")", true},
      {{"custom", "--result-location", "out.txt"}, R"(expected "<cmd> ...")", true},
      {{"--verison"}, R"(unknown flag --verison, did you mean "--version"?)", false},
      {{"--Version"}, R"(unknown flag --Version, did you mean "--version"?)", false},
      {{"--result"}, R"(unknown flag --result, did you mean "--result-location"?)", false},
      {{"--hlep"}, R"(unknown flag --hlep, did you mean "--help"?)", false},
      {{"--foo=bar"}, "unknown flag --foo", false},
      {{"--v"}, R"(unknown flag --v, did you mean one of "-h", "--version"?)", false},
      {{"--h"}, R"(unknown flag --h, did you mean one of "--help", "-h"?)", false},
      {{"custom", "./run-evals.sh", "-v", "suite-a"},
       R"(unknown flag -v, did you mean "-h"?)",
       true},
      {{"custom", "./run-evals.sh", "-v", "--version"},
       R"(unknown flag -v, did you mean "-h"?)",
       true},
      {{"custo"}, R"(unexpected argument custo, did you mean "custom"?)", false},
      {{"Custom"}, R"(unexpected argument Custom, did you mean "custom"?)", false},
      {{"run"}, "unexpected argument run", false},
      {{""}, R"(unexpected argument , did you mean "custom"?)", false},
      {{"custom", "./run-evals.sh", "--", "suite-a"}, "unexpected argument suite-a", true},
      {{"custom", "./run-evals.sh", "--", "-v", "x"}, "unexpected argument -v", true},
      {{"custom", "./r", "--result-location", "o", "extra"}, "unexpected argument extra", true},
      {{"--help", "suite-a"}, "unexpected argument suite-a", false},
      {{"--version", "bogus"}, "unexpected argument bogus", false},
      {{"--bogus", "--help"}, "unknown flag --bogus", false},
      {{"--help", "--bogus"}, "unknown flag --bogus", false},
      {{"-hv"}, R"(unknown flag -v, did you mean "-h"?)", false},
      {{"custom", "./run-evals.sh", "--result-location"},
       R"(--result-location: expected string value but got "EOL" (<EOL>))",
       true},
      {{"--result-location", "--version", "custom", "x"},
       R"(--result-location: expected string value but got "--version" (long flag); perhaps try --result-location="--version"?)",
       false},
      {{"--result-location", "-o", "custom", "x"},
       R"(--result-location: expected string value but got "-o" (short flag); perhaps try --result-location="-o"?)",
       false},
      {{"--result-location", "--", "custom", "x"},
       R"(--result-location: expected string value but got "--" (long flag); perhaps try --result-location="--"?)",
       false},
      {{"--help=Maybe"},
       R"(--help: bool value must be true, 1, yes, false, 0 or no but got "maybe")",
       false},
      {{"--version=yes"}, R"(unexpected flag argument "yes")", false},
      {{"--version="}, R"(unexpected flag argument "")", false},
  };
  return cases;
}

}  // namespace tuvo::test
