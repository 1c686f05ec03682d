// Reading an event payload: the descriptor in 64 KiB chunks through an input
// iterator into nlohmann/json's SAX parser, whose handler follows the paths of
// the wanted members only and counts the depth of everything else.
#include "clients/event_payload.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "util/fd.h"

namespace tuvo::clients {
namespace {

using Json = nlohmann::json;

// GitHub's limit on the size of an event payload (25 MiB).
constexpr std::int64_t kMaxPayloadBytes = 26214400;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::int64_t kMaxPullRequestNumber = 2147483647;

util::Error TooLarge() {
  return util::Error("larger than " + std::to_string(kMaxPayloadBytes) + " bytes");
}

// The bytes of a descriptor, read a chunk at a time and never more than
// kMaxPayloadBytes in all; a read error or a file grown past the limit ends
// them early and is kept.
class ChunkReader {
 public:
  ChunkReader(int fd, std::vector<char>& buffer) : fd_(fd), buffer_(buffer) {}

  // Whether the bytes are used up; reads the next chunk when the current one is.
  bool AtEnd() {
    if (next_ < filled_) return false;
    Refill();
    return next_ >= filled_;
  }
  // The current byte; only when not AtEnd().
  char Current() const { return buffer_[next_]; }
  // Moves on to the next byte; only when not AtEnd().
  void Advance() { ++next_; }
  // The error that ended the bytes early, if one did.
  const std::optional<util::Error>& error() const { return error_; }

 private:
  void Refill() {
    next_ = 0;
    filled_ = 0;
    if (done_) return;
    if (total_ == kMaxPayloadBytes) {
      done_ = true;
      // At the limit, the size on record tells whether the file grew past it
      // since the first fstat: a read of one byte more would find out too, but
      // would read more than the limit.
      struct stat info {};
      if (::fstat(fd_, &info) != 0) {
        error_ = util::Error(util::ErrnoDescription(errno));
      } else if (info.st_size > kMaxPayloadBytes) {
        error_ = TooLarge();
      }
      return;
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(buffer_.size()), kMaxPayloadBytes - total_));
    for (;;) {
      // read, not a stdio stream: the chunk goes straight into the parser's
      // hands and a failure keeps its errno.
      const ssize_t n = ::read(fd_, buffer_.data(), wanted);
      if (n > 0) {
        filled_ = static_cast<std::size_t>(n);
        total_ += n;
        return;
      }
      if (n == 0) {
        done_ = true;
        return;
      }
      if (errno == EINTR) continue;
      error_ = util::Error(util::ErrnoDescription(errno));
      done_ = true;
      return;
    }
  }

  int fd_;
  std::vector<char>& buffer_;
  std::size_t next_ = 0;    // the current byte's index in buffer_
  std::size_t filled_ = 0;  // the bytes of buffer_ that hold the current chunk
  std::int64_t total_ = 0;  // the bytes read so far
  bool done_ = false;       // no more bytes: the end of the file, the limit or an error
  std::optional<util::Error> error_;
};

// A single-pass input iterator over a ChunkReader's bytes; a default one is
// the end, and any two compare equal when both or neither are at the end.
class ChunkIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  ChunkIterator() = default;
  explicit ChunkIterator(ChunkReader* reader) : reader_(reader) {}

  char operator*() const { return reader_->Current(); }
  ChunkIterator& operator++() {
    reader_->Advance();
    return *this;
  }
  friend bool operator==(const ChunkIterator& a, const ChunkIterator& b) {
    return a.AtEnd() == b.AtEnd();
  }

 private:
  bool AtEnd() const { return reader_ == nullptr || reader_->AtEnd(); }

  ChunkReader* reader_ = nullptr;
};

// Where a value stands, as far as the wanted members go.
enum class Place {
  kElsewhere,           // nothing wanted here or below
  kRoot,                // the top-level object
  kPullRequest,         // pull_request
  kPullRequestNumber,   // pull_request.number
  kPullRequestHead,     // pull_request.head
  kPullRequestHeadSha,  // pull_request.head.sha
  kIssue,               // issue
  kIssueNumber,         // issue.number
  kIssuePullRequest,    // issue.pull_request
  kRun,                 // workflow_run
  kRunPullRequests,     // workflow_run.pull_requests
  kRunItem,             // workflow_run.pull_requests[i]
  kRunItemNumber,       // workflow_run.pull_requests[i].number
  kRunHeadSha,          // workflow_run.head_sha
};

// The place of member key of the object at place, for a payload of kind.
Place MemberPlace(PayloadKind kind, Place place, std::string_view key) {
  switch (place) {
    case Place::kRoot:
      if (kind == PayloadKind::kPullRequest && key == "pull_request") return Place::kPullRequest;
      if (kind == PayloadKind::kIssueComment && key == "issue") return Place::kIssue;
      if (kind == PayloadKind::kWorkflowRun && key == "workflow_run") return Place::kRun;
      break;
    case Place::kPullRequest:
      if (key == "number") return Place::kPullRequestNumber;
      if (key == "head") return Place::kPullRequestHead;
      break;
    case Place::kPullRequestHead:
      if (key == "sha") return Place::kPullRequestHeadSha;
      break;
    case Place::kIssue:
      if (key == "number") return Place::kIssueNumber;
      if (key == "pull_request") return Place::kIssuePullRequest;
      break;
    case Place::kRun:
      if (key == "pull_requests") return Place::kRunPullRequests;
      if (key == "head_sha") return Place::kRunHeadSha;
      break;
    case Place::kRunItem:
      if (key == "number") return Place::kRunItemNumber;
      break;
    default:
      break;
  }
  return Place::kElsewhere;
}

// Whether an object at place is followed into.
bool FollowsObject(Place place) {
  return place == Place::kPullRequest || place == Place::kPullRequestHead ||
         place == Place::kIssue || place == Place::kRun || place == Place::kRunItem;
}

// The value as a pull-request number, when it is one.
std::optional<std::int64_t> PullRequestNumber(std::int64_t value) {
  if (value < 1 || value > kMaxPullRequestNumber) return std::nullopt;
  return value;
}

// An exception's text without nlohmann's "[json.exception.parse_error.101] " tag.
std::string Untagged(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    const std::size_t end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// The most bytes of the input that a parse error's reason quotes: nlohmann
// quotes all of the token it stopped in, which for a string or a number left
// open is the rest of the file, up to 25 MiB in one line of the log.
constexpr std::size_t kQuotedBytes = 40;

// The reason with the token it quotes, when longer than kQuotedBytes, cut to
// "..." and the token's last bytes from the first byte of a UTF-8 sequence on:
// where a token went wrong is its end.
std::string ShortenQuote(std::string reason, const std::string& token) {
  if (token.size() <= kQuotedBytes) return reason;
  const std::size_t at = reason.find(token);
  if (at == std::string::npos) return reason;
  std::size_t keep = token.size() - kQuotedBytes;
  while (keep < token.size() && (static_cast<unsigned char>(token[keep]) & 0xC0) == 0x80) ++keep;
  reason.replace(at, token.size(), "..." + token.substr(keep));
  return reason;
}

// A number member as the last of its name left it.
struct NumberMember {
  bool present = false;
  std::optional<std::int64_t> number;  // none when present but no pull-request number
};

// The SAX events of a payload, of which it keeps the members of one kind.
// Only the objects and the list on the path to a wanted member are followed,
// at most four deep; below anything else it counts the depth and nothing more,
// so any nesting costs it no memory. (nlohmann's parser keeps a bit a level,
// and its lexer, for its messages, every character since the last string,
// number or literal: a long run of brackets costs it about three bytes each.)
class PayloadHandler final : public Json::json_sax_t {
 public:
  explicit PayloadHandler(PayloadKind kind) : kind_(kind) {}

  bool null() override { return Scalar(/*is_null=*/true, std::nullopt, nullptr); }
  bool boolean(bool /*value*/) override { return Scalar(false, std::nullopt, nullptr); }
  bool number_integer(number_integer_t value) override {
    return Scalar(false, PullRequestNumber(value), nullptr);
  }
  bool number_unsigned(number_unsigned_t value) override {
    const std::optional<std::int64_t> number =
        value <= static_cast<number_unsigned_t>(kMaxPullRequestNumber)
            ? PullRequestNumber(static_cast<std::int64_t>(value))
            : std::nullopt;
    return Scalar(false, number, nullptr);
  }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override {
    return Scalar(false, std::nullopt, nullptr);
  }
  bool string(string_t& value) override { return Scalar(false, std::nullopt, &value); }
  bool binary(binary_t& /*value*/) override { return Scalar(false, std::nullopt, nullptr); }
  bool start_object(std::size_t /*elements*/) override { return Open(/*object=*/true); }
  bool start_array(std::size_t /*elements*/) override { return Open(/*object=*/false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& key) override {
    if (skipped_ > 0) return true;
    member_ = MemberPlace(kind_, frames_[depth_ - 1], key);
    Forget(member_);
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& last_token,
                   const Json::exception& error) override {
    error_ = util::Error(ShortenQuote(Untagged(error.what()), last_token));
    return false;
  }

  // The error that stopped the parse, if the handler stopped it.
  const std::optional<util::Error>& error() const { return error_; }

  // The pull request of the payload read to its end, or why its members name none.
  util::Result<PayloadPullRequest> Outcome() const {
    switch (kind_) {
      case PayloadKind::kPullRequest:
        if (number_.present && !number_.number) return NotANumber("pull_request.number");
        return PayloadPullRequest{number_.number, head_};
      case PayloadKind::kIssueComment:
        if (!issue_is_pull_request_) return PayloadPullRequest{};
        if (number_.present && !number_.number) return NotANumber("issue.number");
        return PayloadPullRequest{number_.number, std::nullopt};
      case PayloadKind::kWorkflowRun:
        if (bad_item_) return NotANumber("workflow_run.pull_requests[].number");
        return PayloadPullRequest{lowest_item_, head_};
    }
    return PayloadPullRequest{};
  }

 private:
  static util::Error NotANumber(const std::string& path) {
    return util::Error(path + " is not a pull-request number");
  }

  // The place of the value that comes next: a list's item or the member just named.
  Place NextPlace() const {
    return frames_[depth_ - 1] == Place::kRunPullRequests ? Place::kRunItem : member_;
  }

  // Drops what an earlier member of the same place held: the last one wins.
  void Forget(Place place) {
    switch (place) {
      case Place::kPullRequest:
        number_ = {};
        head_.reset();
        break;
      case Place::kIssue:
        number_ = {};
        issue_is_pull_request_ = false;
        break;
      case Place::kRun:
        lowest_item_.reset();
        bad_item_ = false;
        head_.reset();
        break;
      case Place::kRunPullRequests:
        lowest_item_.reset();
        bad_item_ = false;
        break;
      case Place::kPullRequestHead:
      case Place::kPullRequestHeadSha:
      case Place::kRunHeadSha:
        head_.reset();
        break;
      default:
        break;
    }
  }

  // Keeps a value at place when a wanted member stands there: number is the
  // value as a pull-request number, text the value when it is a string.
  void Keep(Place place, bool is_null, std::optional<std::int64_t> number,
            const std::string* text) {
    switch (place) {
      case Place::kPullRequestNumber:
      case Place::kIssueNumber:
        number_ = {true, number};
        break;
      case Place::kRunItemNumber:
        item_ = {true, number};
        break;
      case Place::kPullRequestHeadSha:
      case Place::kRunHeadSha:
        head_ = text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
        break;
      case Place::kIssuePullRequest:
        issue_is_pull_request_ = !is_null;
        break;
      default:
        break;
    }
  }

  bool Scalar(bool is_null, std::optional<std::int64_t> number, const std::string* text) {
    if (skipped_ > 0) return true;
    if (depth_ == 0) return NotAnObject();
    Keep(NextPlace(), is_null, number, text);
    return true;
  }

  bool Open(bool object) {
    if (skipped_ > 0) {
      ++skipped_;
      return true;
    }
    if (depth_ == 0) {
      if (!object) return NotAnObject();
      frames_[depth_++] = Place::kRoot;
      return true;
    }
    const Place place = NextPlace();
    const bool follow = object ? FollowsObject(place) : place == Place::kRunPullRequests;
    if (follow && depth_ < frames_.size()) {
      frames_[depth_++] = place;
      if (place == Place::kRunItem) item_ = {};
      return true;
    }
    Keep(place, false, std::nullopt, nullptr);
    ++skipped_;
    return true;
  }

  bool Close() {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    if (frames_[--depth_] == Place::kRunItem && item_.present) {
      if (!item_.number) {
        bad_item_ = true;
      } else if (!lowest_item_ || *item_.number < *lowest_item_) {
        lowest_item_ = item_.number;
      }
    }
    return true;
  }

  bool NotAnObject() {
    error_ = util::Error("not a JSON object");
    return false;
  }

  PayloadKind kind_;
  // The followed containers, the top-level object first: the deepest path
  // followed is workflow_run.pull_requests[i], four containers.
  std::array<Place, 4> frames_{};
  std::size_t depth_ = 0;
  std::size_t skipped_ = 0;                  // the depth inside a container not followed
  Place member_ = Place::kElsewhere;         // the place of the member last named
  NumberMember number_;                      // pull_request.number or issue.number
  std::optional<std::string> head_;          // pull_request.head.sha or workflow_run.head_sha
  bool issue_is_pull_request_ = false;       // issue.pull_request present and not null
  NumberMember item_;                        // the number of the list item being read
  std::optional<std::int64_t> lowest_item_;  // the lowest good item number so far
  bool bad_item_ = false;                    // an item's number is no pull-request number
  std::optional<util::Error> error_;
};

}  // namespace

std::optional<PayloadKind> PayloadKindOf(std::string_view event_name) {
  if (event_name == "pull_request" || event_name == "pull_request_target" ||
      event_name == "pull_request_review" || event_name == "pull_request_review_comment") {
    return PayloadKind::kPullRequest;
  }
  if (event_name == "issue_comment") return PayloadKind::kIssueComment;
  if (event_name == "workflow_run") return PayloadKind::kWorkflowRun;
  return std::nullopt;
}

util::Result<PayloadPullRequest> ReadEventPayload(const std::string& path, PayloadKind kind) {
  // O_NONBLOCK: opening a FIFO for reading waits until some process opens it
  // for writing, so without it a FIFO named here would hang the run; with it
  // the open returns at once and the fstat below refuses the FIFO. It changes
  // nothing for a regular file. O_NOCTTY: a terminal named here must not
  // become our controlling terminal. O_CLOEXEC: the evaluation's child
  // process must not inherit the descriptor.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return util::Error(util::ErrnoDescription(errno));
  // fstat of the descriptor, not stat of the path: the file checked is the
  // one read, whatever the path names meanwhile.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return util::Error(util::ErrnoDescription(errno));
  if (!S_ISREG(info.st_mode)) return util::Error("not a regular file");
  if (info.st_size > kMaxPayloadBytes) return TooLarge();
  try {
    std::vector<char> buffer(kChunkBytes);
    ChunkReader reader(fd.get(), buffer);
    PayloadHandler handler(kind);
    // The handler stops the parse only with an error kept, so that error, not
    // sax_parse's result, tells whether the whole payload was read.
    Json::sax_parse(ChunkIterator(&reader), ChunkIterator(), &handler);
    // A read that ended early shows to the parser as the end of the input,
    // so its error comes before the parser's.
    if (reader.error()) return *reader.error();
    if (handler.error()) return *handler.error();
    return handler.Outcome();
  } catch (const std::bad_alloc&) {
    return util::Error(util::ErrnoDescription(ENOMEM));
  } catch (const std::length_error&) {
    return util::Error(util::ErrnoDescription(ENOMEM));
  } catch (const Json::exception& error) {
    return util::Error(Untagged(error.what()));
  } catch (const std::exception& error) {
    return util::Error(error.what());
  }
}

}  // namespace tuvo::clients
