#pragma once

// The JSON string form of a text: appended whole, counted without being
// built, or written piece by piece into buffers of any size.
#include <cstddef>
#include <string>
#include <string_view>

namespace tuvo::util {

// Appends text to out in the JSON string form: between double quotes, with \"
// and \\, \n \r \t, \u00hh for other bytes below 0x20, \u2028 and \u2029, and
// \ufffd for each byte that is not part of valid UTF-8; everything else ("<",
// ">", "&", "/", DEL, other scripts) unchanged.
void AppendJsonString(std::string& out, std::string_view text);

// The length in bytes of the JSON string form of text (as AppendJsonString
// writes it), counted without building it.
std::size_t JsonStringSize(std::string_view text);

// Writes the JSON string form of a text piece by piece, into buffers of any size,
// with the same bytes as AppendJsonString; the text must outlive the writer.
class JsonStringWriter {
 public:
  explicit JsonStringWriter(std::string_view text) : text_(text) {}

  // Writes the next bytes of the form into buffer, at most capacity (at least 1)
  // of them, and returns their count; 0 once the whole form has been written.
  std::size_t Write(char* buffer, std::size_t capacity);

 private:
  // The form of one character that is not written as it is: "\\n", "\\u00hh",
  // "\\ufffd", a multi-byte UTF-8 sequence, and so on.
  static constexpr std::size_t kMaxPiece = 6;

  std::string_view text_;
  std::size_t pos_ = 0;  // the first byte of text_ not yet taken
  bool opened_ = false;  // the opening quote has been taken
  bool closed_ = false;  // the closing quote has been taken
  char piece_[kMaxPiece] = {};
  std::size_t piece_size_ = 0;
  std::size_t piece_pos_ = 0;  // the first byte of piece_ not yet written
};

}  // namespace tuvo::util
