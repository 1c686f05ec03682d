// The scanner of command-line tokens: commands, long and short flags, their
// values, the command's list, and the messages of what fails.
#include "cmdline/parser.h"

#include <optional>
#include <string_view>

#include "cmdline/suggest.h"
#include "util/quote.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tuvo::cmdline {
namespace {

// Stands in for the missing token when a text flag ends the line, as in: --out: expected string
// value but got "EOL" (<EOL>).
constexpr std::string_view kEndOfLine = "EOL";

// A token that is read as a plain argument when options are still processed.
bool IsPlain(std::string_view token) { return token.empty() || token[0] != '-' || token == "-"; }

// The kind named in value errors for a token that begins with "-".
std::string_view FlagKind(std::string_view token) {
  // A bare "--" counts as a long flag here, which matters when it stands where a flag's value was
  // expected.
  return token.substr(0, 2) == "--" ? "long flag" : "short flag";
}

// Whether the command's list is yet to begin, being read, or complete.
enum class ListState { kNotStarted, kTaking, kTaken };

// Reads the tokens once, front to back, with next_ as the shared cursor: ScanAll takes a token and
// hands it to Plain, LongFlag or ShortFlags, and both flag paths meet in Apply, where TextValue
// may take one more token. Findings go straight into the caller's state, so what was read before
// an error remains there. That state points into app's flags and commands, so app must outlive it
// and its vectors must not change meanwhile.
class Scanner {
 public:
  Scanner(const Application& app, std::span<const std::string> tokens, ParseState& state)
      : app_(app), tokens_(tokens), state_(state) {}

  util::Status ScanAll() {
    bool options_ended = false;
    while (next_ < tokens_.size()) {
      // The cursor moves on before the token is handled, so TextValue finds a detached value at
      // next_.
      const std::string& token = tokens_[next_++];
      util::Status status;
      if (options_ended || IsPlain(token)) {
        status = Plain(token);
      } else if (token == "--") {
        options_ended = true;
        // A "--" also closes a list already begun: "copy a -- b" fails at b, whereas "copy -- a
        // -x" collects both a and -x.
        EndList();
      } else if (token.substr(0, 2) == "--") {
        EndList();
        status = LongFlag(token);
      } else {
        EndList();
        status = ShortFlags(token);
      }
      if (!status.ok()) return status;
    }
    return util::OkStatus();
  }

 private:
  void EndList() {
    // A list that has not begun stays open, so flags may stand between the command and its first
    // argument.
    if (list_ == ListState::kTaking) list_ = ListState::kTaken;
  }

  util::Status Plain(const std::string& token) {
    // The first plain token must be a command word. Hidden commands match here too, although the
    // suggestions leave them out.
    if (state_.command == nullptr) {
      for (const CommandSpec& command : app_.commands) {
        if (token == command.name) {
          state_.command = &command;
          return util::OkStatus();
        }
      }
      // An empty token is a prefix of every candidate, so it brings up all visible commands.
      return util::Error(
          WithSuggestion("unexpected argument " + token, token, CommandCandidates(app_)));
    }
    if (list_ == ListState::kTaken || state_.command->args.empty()) {
      return util::Error("unexpected argument " + token);
    }
    // The list goes on until a flag or "--" ends it; after "--" nothing does.
    state_.args.push_back(token);
    list_ = ListState::kTaking;
    return util::OkStatus();
  }

  const FlagSpec* FindLong(std::string_view name) const {
    for (const FlagSpec& flag : app_.flags) {
      if (flag.long_name == name) return &flag;
    }
    return nullptr;
  }

  const FlagSpec* FindShort(std::string_view letter) const {
    for (const FlagSpec& flag : app_.flags) {
      // The size check keeps a multi-byte character from matching by its first byte, and a short
      // name of 0 means the flag has none.
      if (flag.short_name != 0 && letter.size() == 1 && letter[0] == flag.short_name) return &flag;
    }
    return nullptr;
  }

  // The typed text keeps its dashes but not any "=value", so that it compares with candidates
  // written the same way.
  util::Status UnknownFlag(std::string_view typed) const {
    return util::Error(
        WithSuggestion("unknown flag " + std::string(typed), typed, FlagCandidates(app_)));
  }

  util::Status LongFlag(std::string_view token) {
    const std::size_t equals = token.find('=');
    // The first "=" divides the token, so "--out=a=b" gives the value "a=b". Without one, equals
    // is npos and the whole token is the name.
    const std::string_view typed = token.substr(0, equals);
    const FlagSpec* flag = FindLong(typed.substr(2));
    if (flag == nullptr) return UnknownFlag(typed);
    // An absent value differs from an empty one: "--out=" attaches "", while "--out" makes
    // TextValue look at the next token.
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = token.substr(equals + 1);
    return Apply(*flag, attached);
  }

  // Walks a bundle such as "-hofile": h is applied, then o takes the rest, "file", as its value. A
  // text flag at the end of the bundle has nothing attached and turns to the next token.
  util::Status ShortFlags(std::string_view token) {
    std::size_t pos = 1;
    while (pos < token.size()) {
      // Stepping by whole code points lets the message for an unknown flag show the complete
      // character.
      const std::size_t size = util::DecodeRune(token, pos).size;
      const std::string_view letter = token.substr(pos, size);
      pos += size;
      const FlagSpec* flag = FindShort(letter);
      if (flag == nullptr) return UnknownFlag("-" + std::string(letter));
      std::optional<std::string_view> attached;
      if (flag->arity == FlagArity::kText && pos < token.size()) {
        attached = token.substr(pos);
        pos = token.size();
      }
      if (util::Status status = Apply(*flag, attached); !status.ok()) return status;
    }
    return util::OkStatus();
  }

  util::Status Apply(const FlagSpec& flag, std::optional<std::string_view> attached) {
    const std::string long_form = "--" + flag.long_name;
    switch (flag.arity) {
      case FlagArity::kSwitch:
        if (attached) return util::Error("unexpected flag argument " + util::Quote(*attached));
        Mark(flag);
        return util::OkStatus();
      case FlagArity::kOptionalBool:
        if (attached) {
          // Case is ignored, so "--help=YES" is accepted; the error quotes the lowered text, so
          // "Maybe" is reported as "maybe".
          const std::string lower = util::ToLowerAscii(*attached);
          if (lower != "true" && lower != "1" && lower != "yes" && lower != "false" &&
              lower != "0" && lower != "no") {
            return util::Error(long_form +
                               ": bool value must be true, 1, yes, false, 0 or no but got " +
                               util::Quote(lower));
          }
        }
        Mark(flag);
        return util::OkStatus();
      case FlagArity::kText:
        return TextValue(flag, long_form, attached);
    }
    // Reached only if arity holds none of the three enumerators.
    return util::OkStatus();
  }

  util::Status TextValue(const FlagSpec& flag, const std::string& long_form,
                         std::optional<std::string_view> attached) {
    // An attached value is taken as typed, even when empty or starting with "-", which is why the
    // error below suggests that form.
    if (attached) {
      state_.values.push_back({&flag, std::string(*attached)});
      return util::OkStatus();
    }
    if (next_ == tokens_.size()) {
      return util::Error(long_form + ": expected " + flag.value_kind + " value but got " +
                         util::Quote(kEndOfLine) + " (<EOL>)");
    }
    const std::string& token = tokens_[next_];
    // A detached value may be empty or a lone "-", but nothing else that begins with a dash. The
    // message names the long form even when the short one was typed.
    if (!IsPlain(token)) {
      return util::Error(long_form + ": expected " + flag.value_kind + " value but got " +
                         util::Quote(token) + " (" + std::string(FlagKind(token)) +
                         "); perhaps try " + long_form + "=" + util::Quote(token) + "?");
    }
    // Consumes the value, which ScanAll would otherwise read as a command or an argument.
    ++next_;
    // A repeated flag adds another entry instead of replacing the earlier one.
    state_.values.push_back({&flag, token});
    return util::OkStatus();
  }

  void Mark(const FlagSpec& flag) {
    if (flag.role == FlagRole::kHelp) state_.help = true;
    if (flag.role == FlagRole::kVersion) state_.version = true;
  }

  const Application& app_;
  std::span<const std::string> tokens_;
  ParseState& state_;
  std::size_t next_ = 0;
  ListState list_ = ListState::kNotStarted;
};

}  // namespace

util::Status Scan(const Application& app, std::span<const std::string> tokens, ParseState& state) {
  // Each call starts with a new cursor and list state but does not clear the caller's state: with
  // a command already set there, the first plain token would be read as an argument.
  return Scanner(app, tokens, state).ScanAll();
}

util::Status Validate(const Application& app, const ParseState& state) {
  if (state.command == nullptr) {
    std::vector<std::string> quoted;
    for (const std::string& command : CommandCandidates(app))
      quoted.push_back(util::Quote(command));
    const std::string expected = util::Join(quoted, ", ");
    // With copy and list visible this reads: expected one of "copy", "list". With a single command
    // it reads: expected "copy".
    return util::Error(quoted.size() > 1 ? "expected one of " + expected : "expected " + expected);
  }
  // When nothing was given, the first required argument in declaration order is named, such as
  // "<src> ...".
  for (const ArgSpec& arg : state.command->args) {
    if (arg.required && state.args.empty())
      return util::Error("expected " + util::Quote(ArgSummary(arg)));
  }
  return util::OkStatus();
}

std::vector<std::string> FlagCandidates(const Application& app) {
  std::vector<std::string> candidates;
  for (const FlagSpec& flag : app.flags) {
    if (flag.hidden) continue;
    candidates.push_back("--" + flag.long_name);
    // The explicit std::string is needed because adding a char to the literal "-" would move a
    // pointer instead of joining text.
    if (flag.short_name != 0) candidates.push_back(std::string("-") + flag.short_name);
  }
  return candidates;
}

std::vector<std::string> CommandCandidates(const Application& app) {
  std::vector<std::string> candidates;
  for (const CommandSpec& command : app.commands) {
    if (!command.hidden) candidates.push_back(command.name);
  }
  return candidates;
}

}  // namespace tuvo::cmdline
