#pragma once

// The program's JSON-lines log on standard output: INFO and WARN records with
// their time, level, message and attributes.
#include <time.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tuvo::logging {

// One attribute of a log record: a key and a text value (an error goes in as its
// message).
struct Attr {
  std::string_view key;
  std::string_view value;
};

// Installs the process-wide JSON-lines logger on standard output. Call first.
void Install();

// Writes one INFO record with the current time; a failed write is lost, since a
// log line has nowhere else to go.
void Info(std::string_view message, std::initializer_list<Attr> attrs = {});
// The same with attributes gathered at run time.
void Info(std::string_view message, std::span<const Attr> attrs);

// Writes one WARN record, for a failure that the run goes on past.
void Warn(std::string_view message, std::initializer_list<Attr> attrs = {});
// The same with attributes gathered at run time.
void Warn(std::string_view message, std::span<const Attr> attrs);

// Appends time in the RFC 3339 form of the log lines ("2025-01-15T08:30:05.5Z",
// "...+02:00"), in the local zone that TZ or the system selects.
void AppendRfc3339(std::string& out, const timespec& time);

// Composes the whole line of one record, line feed included, into out (cleared first).
void ComposeLine(std::string& out, const timespec& time, std::string_view level,
                 std::string_view message, std::span<const Attr> attrs);

}  // namespace tuvo::logging
