#include "cmdline/help.h"

#include <errno.h>
#include <unistd.h>

namespace tuvo::cmdline {

std::int64_t ScreenWidth() { return 80; }

std::vector<std::string> FillParagraph(std::string_view text, std::int64_t width) {
  (void)width;
  return {std::string(text)};
}

std::vector<std::string> ComposeHelp(const Application& app, const CommandSpec* command,
                                     std::int64_t width) {
  (void)width;
  if (command != nullptr) return {"Usage: " + app.name + " " + command->name};
  return {"Usage: " + app.name + " <command> [flags]"};
}

util::Status PrintHelp(const Application& app, const CommandSpec* command) {
  for (const std::string& line : ComposeHelp(app, command, ScreenWidth())) {
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) {
      return util::SystemError("write", errno);
    }
  }
  return std::nullopt;
}

std::string ExpandText(std::string_view text, const std::map<std::string, std::string>& vars) {
  (void)vars;
  return std::string(text);
}

}  // namespace tuvo::cmdline
