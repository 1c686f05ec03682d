// The JSON string form of texts, plain runs scanned eight bytes at a time.
#include "util/json_string.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "util/utf8.h"

namespace tuvo::util {
namespace {

// Bytes that go out unchanged: printable ASCII other than '"' and '\\', and DEL.
constexpr bool IsPlainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

// One character of a text in the JSON string form.
struct Piece {
  std::size_t consumed;  // bytes of the text it stands for
  std::size_t size;      // bytes of its form
};

// Writes the form of the character (or invalid byte) at text[pos], which is not
// plain ASCII, into out (room for 6 bytes).
Piece EscapeAt(std::string_view text, std::size_t pos, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto put = [out](std::string_view form) {
    form.copy(out, form.size());
    return form.size();
  };
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    switch (byte) {
      case '"':
        return {1, put("\\\"")};
      case '\\':
        return {1, put("\\\\")};
      case '\n':
        return {1, put("\\n")};
      case '\r':
        return {1, put("\\r")};
      case '\t':
        return {1, put("\\t")};
      default: {
        const char form[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        return {1, put(std::string_view(form, sizeof form))};
      }
    }
  }
  const DecodedRune decoded = DecodeRune(text, pos);
  if (decoded.rune == kInvalidRune) return {decoded.size, put("\\ufffd")};
  if (decoded.rune == 0x2028) return {decoded.size, put("\\u2028")};
  if (decoded.rune == 0x2029) return {decoded.size, put("\\u2029")};
  return {decoded.size, put(text.substr(pos, decoded.size))};
}

// The high bit of each byte of word that is not plain: below 0x20, at or above
// 0x80, '"' or '\\'. Borrows only run upwards from a flagged byte, so the lowest
// flag is always exact (higher ones may be spurious).
constexpr std::uint64_t NonPlainFlags(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const std::uint64_t quote_zero = (quote - kOnes) & ~quote;
  const std::uint64_t backslash_zero = (backslash - kOnes) & ~backslash;
  return (below_space | quote_zero | backslash_zero | word) & kHigh;
}

// The number of plain ASCII bytes from text[pos] on, looking at most limit bytes;
// summaries are mostly plain, so they are scanned eight bytes at a time.
std::size_t PlainRun(std::string_view text, std::size_t pos, std::size_t limit) {
  const char* const start = text.data() + pos;
  const std::size_t stop = std::min(limit, text.size() - pos);
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= stop; n += 8) {
      std::uint64_t word;
      std::memcpy(&word, start + n, sizeof word);
      // The first byte in memory is the lowest of a little-endian word.
      if (const std::uint64_t flags = NonPlainFlags(word)) {
        return n + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      }
    }
  }
  while (n < stop && IsPlainAscii(static_cast<unsigned char>(start[n]))) ++n;
  return n;
}

// Hands the form of text, without its quotes, to emit(data, size) in order:
// plain runs as they stand, every other character as its escape.
template <typename Emit>
void ForEachPiece(std::string_view text, Emit&& emit) {
  std::size_t pos = 0;
  char piece[6];
  while (pos < text.size()) {
    const std::size_t plain = PlainRun(text, pos, text.size());
    emit(text.data() + pos, plain);
    pos += plain;
    if (pos == text.size()) break;
    const Piece escaped = EscapeAt(text, pos, piece);
    emit(static_cast<const char*>(piece), escaped.size);
    pos += escaped.consumed;
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  ForEachPiece(text, [&out](const char* data, std::size_t size) { out.append(data, size); });
  out += '"';
}

std::size_t JsonStringSize(std::string_view text) {
  std::size_t size = 2;  // the quotes
  ForEachPiece(text, [&size](const char*, std::size_t n) { size += n; });
  return size;
}

std::size_t JsonStringWriter::Write(char* buffer, std::size_t capacity) {
  std::size_t written = 0;
  while (written < capacity) {
    if (piece_pos_ < piece_size_) {
      const std::size_t n = std::min(piece_size_ - piece_pos_, capacity - written);
      std::memcpy(buffer + written, piece_ + piece_pos_, n);
      piece_pos_ += n;
      written += n;
      continue;
    }
    if (closed_) break;
    piece_pos_ = 0;
    if (!opened_) {
      opened_ = true;
      piece_[0] = '"';
      piece_size_ = 1;
      continue;
    }
    if (pos_ == text_.size()) {
      closed_ = true;
      piece_[0] = '"';
      piece_size_ = 1;
      continue;
    }
    // Plain runs and escapes go straight into the buffer; piece_ takes an
    // escape only where it would not fit whole.
    const std::size_t plain = PlainRun(text_, pos_, capacity - written);
    std::memcpy(buffer + written, text_.data() + pos_, plain);
    pos_ += plain;
    written += plain;
    piece_size_ = 0;
    if (written == capacity || pos_ == text_.size()) continue;
    if (capacity - written >= kMaxPiece) {
      const Piece piece = EscapeAt(text_, pos_, buffer + written);
      pos_ += piece.consumed;
      written += piece.size;
    } else {
      const Piece piece = EscapeAt(text_, pos_, piece_);
      pos_ += piece.consumed;
      piece_size_ = piece.size;
    }
  }
  return written;
}

}  // namespace tuvo::util
