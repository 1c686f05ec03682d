// The JSON string form must decode to the input with invalid UTF-8 replaced,
// and written piece by piece or counted it must agree with the whole; the quoted
// form must be printable and must round-trip through an unquoting that knows
// only the escapes it is allowed to use.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "util/json_string.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace {

using tuvo::util::DecodeRune;
using tuvo::util::kInvalidRune;

// Appends the UTF-8 encoding of rune (a valid scalar value) to out.
void AppendUtf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

std::optional<unsigned long> Hex(const std::string& text, std::size_t pos, std::size_t digits) {
  if (pos + digits > text.size()) return std::nullopt;
  unsigned long value = 0;
  for (std::size_t i = pos; i < pos + digits; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;  // the quoted form writes lower-case hex only
    }
    value = value * 16 + static_cast<unsigned long>(digit);
  }
  return value;
}

// Reverses the quoted form; nullopt for anything it may not contain.
std::optional<std::string> Unquote(const std::string& quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string out;
  const std::string body = quoted.substr(1, quoted.size() - 2);
  for (std::size_t pos = 0; pos < body.size();) {
    const char c = body[pos];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      ++pos;
      continue;
    }
    if (pos + 1 >= body.size()) return std::nullopt;
    const char kind = body[pos + 1];
    pos += 2;
    const std::string simple = "abfnrtv";
    const std::string value = "\a\b\f\n\r\t\v";
    if (const std::size_t at = simple.find(kind); at != std::string::npos) {
      out += value[at];
    } else if (kind == '"' || kind == '\\') {
      out += kind;
    } else if (kind == 'x' || kind == 'u' || kind == 'U') {
      const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : 8;
      const std::optional<unsigned long> code = Hex(body, pos, digits);
      if (!code) return std::nullopt;
      pos += digits;
      if (kind == 'x') {
        out += static_cast<char>(*code);
      } else {
        if (*code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
        if (tuvo::util::IsPrintableRune(static_cast<char32_t>(*code))) {
          return std::nullopt;  // printable characters are never escaped
        }
        AppendUtf8(out, static_cast<char32_t>(*code));
      }
    } else {
      return std::nullopt;
    }
  }
  return out;
}

void CheckQuoted(const std::string& input) {
  const std::string quoted = tuvo::util::Quote(input);
  for (std::size_t pos = 0; pos < quoted.size();) {
    const auto decoded = DecodeRune(quoted, pos);
    if (decoded.rune == kInvalidRune || !tuvo::util::IsPrintableRune(decoded.rune)) {
      Fail("quoted form holds a non-printable character");
    }
    pos += decoded.size;
  }
  const std::optional<std::string> back = Unquote(quoted);
  if (!back || *back != input) Fail("quoted form does not round-trip");
}

void CheckJson(const std::string& input) {
  std::string json;
  tuvo::util::AppendJsonString(json, input);
  const nlohmann::json decoded = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!decoded.is_string()) Fail("JSON string form does not parse as a string");
  if (decoded.get<std::string>() != tuvo::util::ToValidUtf8(input)) {
    Fail("JSON string form decodes to something else");
  }
  for (unsigned char byte : json) {
    if (byte < 0x20) Fail("JSON string form holds a raw control byte");
  }
}

// The comment body is streamed through JsonStringWriter with its length from
// JsonStringSize: both must match the form written whole, in any buffer size.
void CheckStreamedJson(const std::string& input) {
  std::string whole;
  tuvo::util::AppendJsonString(whole, input);
  if (tuvo::util::JsonStringSize(input) != whole.size()) Fail("JsonStringSize miscounts");
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
    tuvo::util::JsonStringWriter writer(input);
    std::string streamed;
    char buffer[64];
    while (const std::size_t n = writer.Write(buffer, capacity)) {
      if (n > capacity) Fail("JsonStringWriter overfills its buffer");
      streamed.append(buffer, n);
    }
    if (streamed != whole) Fail("JsonStringWriter writes another form");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckQuoted(input);
  CheckJson(input);
  CheckStreamedJson(input);
  return 0;
}
