// The comment request body, encoded from the text as the transport reads it,
// its size counted ahead.
#include "clients/github/comment_body.h"

#include <cstddef>
#include <cstdint>

#include "util/json_string.h"

namespace tuvo::clients::github {
namespace {

// The comment object around a text, encoded as it is read; the size comes from
// a counting pass, so nothing but the text itself is ever held whole.
class CommentBodySource final : public http::BodySource {
 public:
  explicit CommentBodySource(std::string_view text)
      : text_(text),
        size_(kHead.size() + util::JsonStringSize(text) + kTail.size()),
        writer_(text) {}

  std::uint64_t size() const override { return size_; }

  void Rewind() override {
    head_sent_ = 0;
    tail_sent_ = 0;
    writer_ = util::JsonStringWriter(text_);
  }

  std::size_t Read(char* buffer, std::size_t capacity) override {
    std::size_t written = TakeFixed(kHead, head_sent_, buffer, capacity);
    if (written < capacity && head_sent_ == kHead.size()) {
      // The writer's 0 marks the end of the text's form; only then comes the tail.
      std::size_t n;
      while (written < capacity && (n = writer_.Write(buffer + written, capacity - written)) > 0) {
        written += n;
      }
      if (written < capacity)
        written += TakeFixed(kTail, tail_sent_, buffer + written, capacity - written);
    }
    return written;
  }

 private:
  static constexpr std::string_view kHead = "{\"body\":";
  static constexpr std::string_view kTail = "}\n";

  // Copies what is left of fixed after sent bytes into buffer, as far as it fits.
  static std::size_t TakeFixed(std::string_view fixed, std::size_t& sent, char* buffer,
                               std::size_t capacity) {
    const std::size_t n = fixed.substr(sent).copy(buffer, capacity);
    sent += n;
    return n;
  }

  std::string_view text_;
  std::uint64_t size_;
  util::JsonStringWriter writer_;
  std::size_t head_sent_ = 0;
  std::size_t tail_sent_ = 0;
};

}  // namespace

std::shared_ptr<http::BodySource> CommentBody(std::string_view text) {
  return std::make_shared<CommentBodySource>(text);
}

}  // namespace tuvo::clients::github
