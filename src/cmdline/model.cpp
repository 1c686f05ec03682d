// The command-line names derived from field names, and argument summaries.
#include "cmdline/model.h"

#include "util/text.h"

namespace tuvo::cmdline {
namespace {

enum class CharClass { kLower, kUpper, kDigit, kOther };

CharClass ClassOf(char c) {
  if (util::IsLowerAscii(c)) return CharClass::kLower;
  if (util::IsUpperAscii(c)) return CharClass::kUpper;
  if (util::IsDigit(c)) return CharClass::kDigit;
  return CharClass::kOther;
}

}  // namespace

std::string FieldToName(std::string_view field) {
  // Cut into runs of one character class; a capital run followed by a lower-case
  // run hands its last capital over ("HTTPServer" gives "HTTP", "Server").
  std::vector<std::string> words;
  for (std::size_t i = 0; i < field.size();) {
    const CharClass cls = ClassOf(field[i]);
    std::size_t end = i + 1;
    while (end < field.size() && ClassOf(field[end]) == cls) ++end;
    std::string word(field.substr(i, end - i));
    // Only the newest word can lend a capital. For "HTTPServer" the words hold "HTTPS" when
    // "erver" arrives, so the "S" moves over and leaves "HTTP" and "Server".
    if (cls == CharClass::kLower && !words.empty() && words.back().size() > 1 &&
        ClassOf(words.back().back()) == CharClass::kUpper) {
      word.insert(word.begin(), words.back().back());
      words.back().pop_back();
    } else if (cls == CharClass::kLower && !words.empty() && words.back().size() == 1 &&
               ClassOf(words.back()[0]) == CharClass::kUpper) {
      // A lone capital moves over whole, so its entry is removed; otherwise "Custom" would leave
      // an empty word and a stray dash.
      word.insert(word.begin(), words.back()[0]);
      words.pop_back();
    }
    words.push_back(std::move(word));
    i = end;
  }
  return util::ToLowerAscii(util::Join(words, "-"));
}

std::string ArgSummary(const ArgSpec& arg) {
  std::string summary = "<" + arg.name + ">";
  if (arg.repeated) summary += " ...";
  return summary;
}

}  // namespace tuvo::cmdline
