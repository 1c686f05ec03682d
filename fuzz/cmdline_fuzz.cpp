// Command-line handling in process: the fuzz input is COLUMNS, then the
// arguments, separated by NUL bytes. Every line scans, is diagnosed or accepted,
// and the screen of the deepest command reached is composed at that width.
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cmdline/help.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  setenv("COLUMNS", pieces[0].c_str(), 1);
  const std::vector<std::string> args(pieces.begin() + 1, pieces.end());

  tuvo::cli::CLI cli;
  const tuvo::cli::ParseResult parsed = tuvo::cli::ParseCommandLine(args, cli);
  const std::int64_t width = tuvo::cmdline::ScreenWidth();
  const std::vector<std::string> lines =
      tuvo::cmdline::ComposeHelp(tuvo::cli::Model(), parsed.deepest, width);
  if (lines.empty()) abort();
  if (parsed.outcome == tuvo::cli::ParseOutcome::kCommandLineError && parsed.error.ok()) abort();
  return 0;
}
