// A text held whole as a request body, and finding headers by name.
#include "clients/http/message.h"

#include <utility>

#include "util/text.h"

namespace tuvo::clients::http {
namespace {

// Serves a text it owns in pieces: Read copies from offset_ and moves it on, and Rewind sets it
// back so the same body can be sent again.
class TextBodySource final : public BodySource {
 public:
  explicit TextBodySource(std::string text) : text_(std::move(text)) {}
  std::uint64_t size() const override { return text_.size(); }
  void Rewind() override { offset_ = 0; }
  std::size_t Read(char* buffer, std::size_t capacity) override {
    // copy takes the smaller of capacity and what is left: ten bytes read four at a time give 4,
    // 4, 2, then 0. It throws only for an offset beyond the end, which adding n never reaches.
    const std::size_t n = text_.copy(buffer, capacity, offset_);
    offset_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t offset_ = 0;
};

}  // namespace

std::shared_ptr<BodySource> TextBody(std::string text) {
  return std::make_shared<TextBodySource>(std::move(text));
}

bool SameHeaderName(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (util::ToLowerAscii(a[i]) != util::ToLowerAscii(b[i])) return false;
  }
  return true;
}

const std::string* FindHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    // The pointer refers into headers, so it is valid only while that vector lives unchanged.
    if (SameHeaderName(header.name, name)) return &header.value;
  }
  return nullptr;
}

const std::string* RedirectLocation(int status, const std::vector<HttpHeader>& headers) {
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
    return nullptr;
  }
  // Only the first Location counts: if it is empty, a later one is not tried.
  const std::string* location = FindHeader(headers, "Location");
  return location != nullptr && !location->empty() ? location : nullptr;
}

}  // namespace tuvo::clients::http
