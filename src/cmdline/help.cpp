// Laying out the help screens from the command model and writing them line by
// line; the screen width and the expansion of help texts.
#include "cmdline/help.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include "util/parse_int.h"
#include "util/text.h"
#include "util/write_all.h"

namespace tuvo::cmdline {
namespace {

constexpr std::int64_t kFallbackWidth = 80;
constexpr std::int64_t kMinLeftLimit = 30;
// Blanks between the widest left cell that shares its line and the help column; continuation lines
// are indented by the same sum, so both places must use this constant.
constexpr std::size_t kColumnGap = 4;

// Subtraction can only overflow when the signs of a and b differ, so the sign of b alone tells
// which end was passed. Clamping keeps a hugely negative width negative, which FillParagraph takes
// as "no limit"; wrapping would turn it into a huge positive one.
std::int64_t SaturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (!__builtin_sub_overflow(a, b, &result)) return result;
  return b > 0 ? std::numeric_limits<std::int64_t>::min()
               : std::numeric_limits<std::int64_t>::max();
}

// The pieces are views into text, so its storage must outlive them. There is at least one piece:
// empty text gives one empty piece, and a trailing newline gives an empty last one.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t end = text.find('\n');
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

// The largest left cell that still shares its line with the help: the larger of
// 30 and 37.5% of width, rounded toward zero.
std::uint64_t LeftLimit(std::int64_t width) {
  if (width <= 0) return kMinLeftLimit;
  // Split width so that width * 375 cannot overflow.
  const std::int64_t limit = width / 1000 * 375 + width % 1000 * 375 / 1000;
  // At width 80 the share is exactly 30, at 100 it is 37, and at 2100 it is 2 * 375 + 37 = 787.
  return static_cast<std::uint64_t>(limit > kMinLeftLimit ? limit : kMinLeftLimit);
}

std::string FlagCell(const FlagSpec& flag, bool block_has_short) {
  std::string cell;
  if (flag.short_name != 0) {
    cell = std::string("-") + flag.short_name + ", ";
  } else if (block_has_short) {
    // As wide as "-x, ", so that the long names line up under those of flags that have a short
    // one.
    cell = "    ";
  }
  cell += "--" + flag.long_name;
  if (flag.arity == FlagArity::kText) {
    // A default is shown quoted, as in --name="text"; without one, the value kind in capitals
    // stands in for the value.
    const std::string placeholder = flag.default_text.empty() ? util::ToUpperAscii(flag.value_kind)
                                                              : "\"" + flag.default_text + "\"";
    cell += "=" + placeholder;
  }
  return cell;
}

std::string FlagHelpCell(const FlagSpec& flag) {
  if (flag.envs.empty()) return flag.help;
  std::vector<std::string> references;
  for (const std::string& env : flag.envs) references.push_back("$" + env);
  return flag.help + " (" + util::Join(references, ", ") + ")";
}

void AddFlagsBlock(const HelpScreen::View& view, const Application& app) {
  bool has_short = false;
  // Hidden flags don't count here, or a short name that is never shown would indent the whole
  // column.
  for (const FlagSpec& flag : app.flags) has_short = has_short || (!flag.hidden && flag.short_name);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const FlagSpec& flag : app.flags) {
    if (!flag.hidden) rows.emplace_back(FlagCell(flag, has_short), FlagHelpCell(flag));
  }
  if (rows.empty()) return;
  view.AddLine("");
  view.AddLine("Flags:");
  view.Indented().AddTwoColumns(rows);
}

// Uses the same test as AddFlagsBlock, so "[flags]" is in the usage line exactly when the screen
// has a "Flags:" block.
bool HasOptionalFlag(const Application& app) {
  for (const FlagSpec& flag : app.flags) {
    if (!flag.hidden) return true;
  }
  return false;
}

std::string ArgCell(const ArgSpec& arg) {
  const std::string summary = ArgSummary(arg);
  return arg.required ? summary : "[" + summary + "]";
}

// The usage summary: command words, argument summaries or "<command>", "[flags]".
std::string UsageSummary(const Application& app, const CommandSpec* command) {
  std::vector<std::string> parts;
  if (command != nullptr) {
    parts.push_back(command->name);
    for (const ArgSpec& arg : command->args) parts.push_back(ArgCell(arg));
  } else if (!app.commands.empty()) {
    parts.push_back("<command>");
  }
  if (HasOptionalFlag(app)) parts.push_back("[flags]");
  // The leading blank belongs to the summary, so an application with nothing to summarize gets a
  // usage line that ends at its name.
  return parts.empty() ? "" : " " + util::Join(parts, " ");
}

void ComposeApplication(const HelpScreen::View& root, const Application& app) {
  root.AddLine("Usage: " + app.name + UsageSummary(app, nullptr));
  root.AddLine("");
  root.AddParagraph(app.description);
  AddFlagsBlock(root, app);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const CommandSpec& command : app.commands) {
    if (!command.hidden) rows.emplace_back(command.name, command.help);
  }
  // Leaves out the closing hint as well as the heading when there is no command to show.
  if (rows.empty()) return;
  root.AddLine("");
  root.AddLine("Commands:");
  root.Indented().AddTwoColumns(rows);
  root.AddLine("");
  root.AddLine("Run \"" + app.name + " <command> --help\" for more information on a command.");
}

void ComposeCommand(const HelpScreen::View& root, const Application& app,
                    const CommandSpec& command) {
  root.AddLine("Usage: " + app.name + UsageSummary(app, &command));
  root.AddLine("");
  root.AddParagraph(command.help);
  if (!command.args.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const ArgSpec& arg : command.args) rows.emplace_back(ArgCell(arg), arg.help);
    root.AddLine("");
    root.AddLine("Arguments:");
    root.Indented().AddTwoColumns(rows);
  }
  AddFlagsBlock(root, app);
}

// Neither '=' nor '}' is a name character, so the scan in ExpandReference stops at whichever ends
// the name.
bool IsNameChar(char c) {
  return util::IsAlphaAscii(c) || util::IsDigit(c) || c == '_' || c == '-' || c == '.';
}

// Expands the reference that starts with "${" at text[0] into out; returns its
// length, or 0 when it is no reference or names an unknown variable without text.
std::size_t ExpandReference(std::string_view text, const std::map<std::string, std::string>& vars,
                            std::string& out) {
  std::size_t i = 2;
  while (i < text.size() && IsNameChar(text[i])) ++i;
  const std::string name(text.substr(2, i - 2));
  if (name.empty() || i >= text.size()) return 0;
  std::optional<std::string_view> fallback;
  if (text[i] == '=') {
    // The fallback ends at the first '}' and so cannot contain one. It may be empty: "${x=}"
    // expands to nothing when x is unknown, while "${x}" is left alone, which is why fallback is
    // an optional.
    const std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) return 0;
    fallback = text.substr(i + 1, close - i - 1);
    i = close;
  } else if (text[i] != '}') {
    return 0;
  }
  const auto found = vars.find(name);
  // A known variable wins over the fallback, even with an empty value. Its value is appended as it
  // is and not scanned for further references.
  if (found != vars.end()) {
    out += found->second;
  } else if (fallback) {
    out += *fallback;
  } else {
    return 0;
  }
  // Here i is at the closing '}'. For "${ab=cd}" the name ends at 4, the brace is at 7 and the
  // result is 8. Each return of 0 comes before out is touched, since the caller then copies the
  // "$" itself.
  return i + 1;
}

}  // namespace

std::int64_t ScreenWidth() {
  const char* columns = std::getenv("COLUMNS");
  if (columns != nullptr) {
    // Zero and negative values are accepted too and passed on; only text that does not parse falls
    // through to the terminal.
    if (const std::optional<std::int64_t> width =
            util::ParseInt64(columns, util::Sign::kOptional)) {
      return *width;
    }
  }
  // TIOCGWINSZ fails with ENOTTY when standard output is a pipe or a file, which
  // is the usual case in a CI job.
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 1) return size.ws_col;
  return kFallbackWidth;
}

// All views of a screen append to the same list, so the order of calls is the order of lines,
// whichever view they go through. A view holds a plain pointer and must not outlive its screen.
void HelpScreen::View::AddLine(std::string_view text) const {
  std::string line = indent_;
  line += text;
  const std::size_t end = line.find_last_not_of(' ');
  // A line of blanks only, such as an empty text in an indented view, becomes an empty line.
  line.erase(end == std::string::npos ? 0 : end + 1);
  screen_->lines_.push_back(std::move(line));
}

void HelpScreen::View::AddParagraph(std::string_view text) const {
  const std::string filled = util::Join(FillParagraph(util::TrimSpace(text), width_), "\n");
  for (std::string_view line : SplitLines(util::TrimSpace(filled))) AddLine(line);
}

void HelpScreen::View::AddTwoColumns(
    const std::vector<std::pair<std::string, std::string>>& rows) const {
  const std::uint64_t limit = LeftLimit(width_);
  std::size_t left_width = 0;
  for (const auto& row : rows) {
    // Overlong cells are left out, so one of them cannot push the help column to the right for all
    // rows. With cells of 10 and 35 at a limit of 30, left_width is 10 and help starts after 14
    // columns.
    if (row.first.size() < limit && row.first.size() > left_width) left_width = row.first.size();
  }
  const std::string gap(left_width + kColumnGap, ' ');
  const std::int64_t fill_width =
      SaturatingSub(width_, static_cast<std::int64_t>(left_width + kColumnGap));
  for (const auto& [left, right] : rows) {
    const std::vector<std::string> help = FillParagraph(right, fill_width);
    std::size_t k = 0;
    if (left.size() < limit) {
      // FillParagraph returns at least one line, even for empty help, so help[0] exists. A cell
      // below the limit is no longer than left_width, so the subtraction cannot wrap.
      AddLine(left + std::string(left_width - left.size() + kColumnGap, ' ') + help[k++]);
    } else {
      AddLine(left);
    }
    // After an overlong cell k is still 0, so the whole help goes below it; otherwise the first
    // line is already placed.
    for (; k < help.size(); ++k) AddLine(gap + help[k]);
  }
}

HelpScreen::View HelpScreen::View::Indented() const {
  return View(screen_, indent_ + "  ", SaturatingSub(width_, 2));
}

std::vector<std::string> ComposeHelp(const Application& app, const CommandSpec* command,
                                     std::int64_t width) {
  HelpScreen screen;
  const HelpScreen::View root = screen.Root(width);
  if (command != nullptr) {
    ComposeCommand(root, app, *command);
  } else {
    ComposeApplication(root, app);
  }
  return screen.lines();
}

util::Status PrintHelp(const Application& app, const CommandSpec* command) {
  const std::vector<std::string> lines = ComposeHelp(app, command, ScreenWidth());
  for (const std::string& line : lines) {
    // One write per line, unbuffered, so that a failing stream stops the screen
    // at the line it refused.
    if (util::Status status = util::WriteAll(STDOUT_FILENO, line + "\n"); !status.ok()) {
      return status;
    }
  }
  return util::OkStatus();
}

std::string ExpandText(std::string_view text, const std::map<std::string, std::string>& vars) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '$') {
      out += text[i++];
      continue;
    }
    // Tested before "${", so "$${x}" comes out as the literal "${x}": the pair gives one "$" and
    // the rest is copied as plain text.
    if (text.substr(i, 2) == "$$") {
      out += '$';
      i += 2;
      continue;
    }
    if (text.substr(i, 2) == "${") {
      if (const std::size_t used = ExpandReference(text.substr(i), vars, out)) {
        i += used;
        continue;
      }
    }
    // Copies just the "$" of a failed reference and scans on behind it, so in "${a${b}" the inner
    // "${b}" is still expanded.
    out += text[i++];
  }
  return out;
}

}  // namespace tuvo::cmdline
