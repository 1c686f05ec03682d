#include "cmdline/model.h"

namespace tuvo::cmdline {
namespace {

enum class CharClass { kLower, kUpper, kDigit, kOther };

CharClass ClassOf(char c) {
  if (c >= 'a' && c <= 'z') return CharClass::kLower;
  if (c >= 'A' && c <= 'Z') return CharClass::kUpper;
  if (c >= '0' && c <= '9') return CharClass::kDigit;
  return CharClass::kOther;
}

char Lower(char c) {
  return ClassOf(c) == CharClass::kUpper ? static_cast<char>(c - 'A' + 'a') : c;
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
    if (cls == CharClass::kLower && !words.empty() && words.back().size() > 1 &&
        ClassOf(words.back().back()) == CharClass::kUpper) {
      word.insert(word.begin(), words.back().back());
      words.back().pop_back();
    } else if (cls == CharClass::kLower && !words.empty() && words.back().size() == 1 &&
               ClassOf(words.back()[0]) == CharClass::kUpper) {
      word.insert(word.begin(), words.back()[0]);
      words.pop_back();
    }
    words.push_back(std::move(word));
    i = end;
  }
  std::string name;
  for (const std::string& word : words) {
    if (!name.empty()) name += '-';
    for (char c : word) name += Lower(c);
  }
  return name;
}

std::string ArgSummary(const ArgSpec& arg) {
  std::string summary = "<" + arg.name + ">";
  if (arg.repeated) summary += " ...";
  return summary;
}

}  // namespace tuvo::cmdline
