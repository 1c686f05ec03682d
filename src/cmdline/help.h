#pragma once

// The help screens: their width, their layout from the command model, the
// writing to standard output, and the expansion of ${name} in help texts.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdline/fill.h"
#include "cmdline/model.h"
#include "util/error.h"

namespace tuvo::cmdline {

// The width of a help screen: a whole signed 64-bit COLUMNS, else the terminal
// width of standard output when it reports at least one column, else 80.
std::int64_t ScreenWidth();

// The lines of a help screen under construction, appended to through views.
class HelpScreen {
 public:
  // A place on the screen: an indent and the width that text is laid out for.
  class View {
   public:
    // Appends the indent and text, without trailing blanks.
    void AddLine(std::string_view text) const;
    // Appends text, trimmed and filled at the view's width, line by line.
    void AddParagraph(std::string_view text) const;
    // Appends rows of a left and a right cell in two columns, the right cells filled.
    void AddTwoColumns(const std::vector<std::pair<std::string, std::string>>& rows) const;
    // The view two blanks further in and two columns narrower.
    View Indented() const;

    std::int64_t width() const { return width_; }

   private:
    friend class HelpScreen;
    View(HelpScreen* screen, std::string indent, std::int64_t width)
        : screen_(screen), indent_(std::move(indent)), width_(width) {}

    HelpScreen* screen_;
    std::string indent_;
    std::int64_t width_;
  };

  // The view with no indent and the whole screen width.
  View Root(std::int64_t width) { return View(this, "", width); }

  // The lines so far, each without its newline.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The lines of the help screen of command, or of the application when command is
// null, laid out for width.
std::vector<std::string> ComposeHelp(const Application& app, const CommandSpec* command,
                                     std::int64_t width);

// Composes the screen at ScreenWidth() in full, then writes it to standard output,
// one write per line; returns the first write error.
util::Status PrintHelp(const Application& app, const CommandSpec* command);

// Expands "${name}", "${name=text}" and "$$" in text from vars; any other "$",
// and "${name}" of a variable that vars lacks, stays as it is.
std::string ExpandText(std::string_view text, const std::map<std::string, std::string>& vars);

}  // namespace tuvo::cmdline
