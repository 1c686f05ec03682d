#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/model.h"
#include "util/error.h"

namespace tuvo::cmdline {

// The width of a help screen: a whole signed 64-bit COLUMNS, else the terminal
// width of standard output when it reports at least one column, else 80.
std::int64_t ScreenWidth();

// The words of text broken into lines at width by the least total score (0 counts
// as 80, a negative width means one line).
std::vector<std::string> FillParagraph(std::string_view text, std::int64_t width);

// The lines of the help screen of command, or of the application when command is
// null, laid out for width.
std::vector<std::string> ComposeHelp(const Application& app, const CommandSpec* command,
                                     std::int64_t width);

// Composes the screen at ScreenWidth() and writes it to standard output, one write
// per line; returns the first write error.
util::Status PrintHelp(const Application& app, const CommandSpec* command);

// Expands "${name}", "${name=text}" and "$$" in text from vars; any other "$" stays.
std::string ExpandText(std::string_view text, const std::map<std::string, std::string>& vars);

}  // namespace tuvo::cmdline
