#pragma once

#include <time.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tuvo::logging {

// One attribute of a log record; an error value is logged as its message text.
struct Attr {
  std::string_view key;
  std::string_view value;
};

// Installs the process-wide JSON-lines logger on standard output. Call first.
void Install();

// Writes one INFO record with the current time; a failed write is silently lost.
void Info(std::string_view message, std::initializer_list<Attr> attrs = {});

// Routes one message of a library's plain-text diagnostic channel: an INFO record
// whose message is text with one final line feed removed, and no attributes.
void InfoFromPlainText(std::string_view text);

// Appends time in the RFC 3339 form of the log lines ("2025-01-15T08:30:05.5Z",
// "...+02:00"), in the local zone that TZ or the system selects.
void AppendRfc3339(std::string& out, const timespec& time);

// Composes the whole line of one record, line feed included, into out (cleared first).
void ComposeLine(std::string& out, const timespec& time, std::string_view level,
                 std::string_view message, std::span<const Attr> attrs);

}  // namespace tuvo::logging
