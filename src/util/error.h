#pragma once

// Errors as values (Error, Status, Result), which modules return and never
// throw, and errors made from an errno.
#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tuvo::util {

// An error value: a message text that callers return, wrap or drop; never thrown.
// It may carry a detail, facts that the module which made it gives its callers
// to act on (like a status payload); the text alone is what is shown.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  // An error that carries detail.
  template <typename Detail>
  Error(std::string message, Detail detail)
      : message_(std::move(message)), detail_(std::move(detail)) {}

  // The error's text, as the fatal report and log lines show it.
  const std::string& message() const { return message_; }

  // The detail if it is of type Detail, else nullptr.
  template <typename Detail>
  const Detail* detail() const {
    return std::any_cast<Detail>(&detail_);
  }

  // This error with message in place of its text and the same detail.
  Error Reworded(std::string message) const {
    Error reworded = *this;
    reworded.message_ = std::move(message);
    return reworded;
  }

 private:
  std::string message_;
  std::any detail_;
};

// Ends the process with a note on standard error: a caller asked an outcome for
// what it does not hold, which is a fault of the program, not of its input.
[[noreturn]] void FailedCheck(const char* what);

// The outcome of an operation that yields nothing: success or an error value.
class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  // The error; only for a failed status.
  const Error& error() const {
    if (!error_) FailedCheck("Status::error() of a success");
    return *error_;
  }

 private:
  std::optional<Error> error_;
};

// The outcome of an operation that succeeded.
inline Status OkStatus() { return Status(); }

// The outcome of an operation that yields a value: the value or an error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(state_); }
  // The value; only for a result that holds one.
  T& value() { return Get<T>(state_); }
  const T& value() const { return Get<T>(state_); }
  // The error; only for a failed result.
  const Error& error() const { return Get<Error>(state_); }

 private:
  // The alternative U of state, const or not as state is.
  template <typename U, typename State>
  static auto& Get(State& state) {
    auto* held = std::get_if<U>(&state);
    if (held == nullptr) FailedCheck("Result holds no such alternative");
    return *held;
  }

  std::variant<T, Error> state_;
};

// The system's standard description of errnum with a lower-case first letter,
// e.g. "no such file or directory".
std::string ErrnoDescription(int errnum);

// An error reading prefix, ": " and the description of errnum, e.g.
// SystemError("open /x", ENOENT) gives "open /x: no such file or directory".
Error SystemError(std::string_view prefix, int errnum);

}  // namespace tuvo::util
