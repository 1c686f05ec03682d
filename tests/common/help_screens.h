#pragma once

// The program's two help screens at 80 columns, line by line, as the unit tests
// of the command model and the end-to-end tests of the built program expect them.
#include <string>
#include <vector>

namespace tuvo::test {

inline const std::vector<std::string>& AppScreenAt80() {
  static const std::vector<std::string> lines = {
      "Usage: tuvo-eval <command> [flags]",
      "",
      "Run LLM evals with various platforms like braintrust, langsmith etc...",
      "",
      "Flags:",
      "  -h, --help       Show context-sensitive help.",
      "      --version    Print version information and quit",
      "      --result-location=\"/results/summary\"",
      "                   Location for file with eval result artifacts",
      "                   ($EVALS_RESULT_LOCATION)",
      "",
      "Commands:",
      "  custom    Run evals with no platform",
      "",
      "Run \"tuvo-eval <command> --help\" for more information on a command.",
  };
  return lines;
}

inline const std::vector<std::string>& CustomScreenAt80() {
  static const std::vector<std::string> lines = {
      "Usage: tuvo-eval custom <cmd> ... [flags]",
      "",
      "Run evals with no platform",
      "",
      "Arguments:",
      "  <cmd> ...    command to run eval. eg: tuvo-eval default <eval command to run>",
      "",
      "Flags:",
      "  -h, --help       Show context-sensitive help.",
      "      --version    Print version information and quit",
      "      --result-location=\"/results/summary\"",
      "                   Location for file with eval result artifacts",
      "                   ($EVALS_RESULT_LOCATION)",
  };
  return lines;
}

// The screen as the program writes it: each line followed by a line feed.
inline std::string ScreenText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace tuvo::test
