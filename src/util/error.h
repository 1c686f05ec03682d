#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tuvo::util {

// An error value: a message text that callers return, wrap or drop; never thrown.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The error's text, as the fatal report and log lines show it.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The outcome of an operation that yields nothing: an error value or none.
using Status = std::optional<Error>;

// The outcome of an operation that yields a value: the value or an error.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const Error& error() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

// The system's standard description of errnum with a lower-case first letter,
// e.g. "no such file or directory".
std::string ErrnoDescription(int errnum);

// An error reading prefix, ": " and the description of errnum, e.g.
// SystemError("open /x", ENOENT) gives "open /x: no such file or directory".
Error SystemError(std::string_view prefix, int errnum);

}  // namespace tuvo::util
