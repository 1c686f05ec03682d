#pragma once

// ASCII character classes and small text helpers that behave the same whatever
// the locale: the program's texts are bytes, and <cctype> would read them
// through the C locale's tables and its undefined behaviour for negative chars.
#include <string>
#include <string_view>

namespace tuvo::util {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

constexpr bool IsLowerAscii(char c) { return c >= 'a' && c <= 'z'; }

constexpr bool IsAlphaAscii(char c) { return IsUpperAscii(c) || IsLowerAscii(c); }

constexpr bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The six white-space characters of the C locale: blank, \t, \n, \v, \f and \r.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// c with A to Z turned into a to z; every other byte as it is.
constexpr char ToLowerAscii(char c) {
  return IsUpperAscii(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// c with a to z turned into A to Z; every other byte as it is.
constexpr char ToUpperAscii(char c) {
  return IsLowerAscii(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// text with A to Z turned into a to z; every other byte as it is.
inline std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ToLowerAscii(c);
  return lower;
}

// text with a to z turned into A to Z; every other byte as it is.
inline std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = ToUpperAscii(c);
  return upper;
}

// text without the white space (IsSpace) at either end.
constexpr std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// text with each occurrence of from, found left to right and not overlapping,
// replaced by to; text as it is when from is empty.
inline std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string replaced;
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, copied)) {
    replaced.append(text.substr(copied, at - copied)).append(to);
    copied = at + from.size();
  }
  replaced.append(text.substr(copied));
  return replaced;
}

// The pieces in order with separator between each two; "" for none.
template <typename Range>
std::string Join(const Range& pieces, std::string_view separator) {
  std::string joined;
  bool first = true;
  for (const auto& piece : pieces) {
    if (!first) joined += separator;
    joined += piece;
    first = false;
  }
  return joined;
}

}  // namespace tuvo::util
