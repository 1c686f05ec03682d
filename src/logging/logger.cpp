// Composing log records as JSON lines and writing each whole under one lock.
#include "logging/logger.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "util/json_string.h"
#include "util/write_all.h"

namespace tuvo::logging {
namespace {

std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

void AppendDigits(std::string& out, long value, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 20);
  for (int pad = n; pad < width; ++pad) out += '0';
  while (n > 0) out += digits[--n];
}

// Hands the whole line to one WriteAll under the lock, so lines of different
// threads never interleave; a failure drops the rest of the line.
void WriteLine(std::string_view line) {
  std::lock_guard<std::mutex> guard(WriteLock());
  static_cast<void>(util::WriteAll(STDOUT_FILENO, line));
}

// Writes one record of level with the current time.
void Log(std::string_view level, std::string_view message, std::span<const Attr> attrs) {
  timespec now{};
  // CLOCK_REALTIME always exists; should the call fail all the same, the line
  // carries the epoch rather than being lost.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) now = timespec{};
  // Each thread composes in its own buffer, kept from record to record.
  thread_local std::string buffer;
  ComposeLine(buffer, now, level, message, attrs);
  WriteLine(buffer);
}

}  // namespace

void Install() {
  // Read TZ once now, so every line uses the same zone rules.
  tzset();
  WriteLock();
}

void Info(std::string_view message, std::initializer_list<Attr> attrs) {
  Log("INFO", message, std::span<const Attr>(attrs.begin(), attrs.size()));
}

void Info(std::string_view message, std::span<const Attr> attrs) { Log("INFO", message, attrs); }

void Warn(std::string_view message, std::initializer_list<Attr> attrs) {
  Log("WARN", message, std::span<const Attr>(attrs.begin(), attrs.size()));
}

void Warn(std::string_view message, std::span<const Attr> attrs) { Log("WARN", message, attrs); }

void AppendRfc3339(std::string& out, const timespec& time) {
  tm local{};
  localtime_r(&time.tv_sec, &local);
  AppendDigits(out, local.tm_year + 1900L, 4);
  out += '-';
  AppendDigits(out, local.tm_mon + 1, 2);
  out += '-';
  AppendDigits(out, local.tm_mday, 2);
  out += 'T';
  AppendDigits(out, local.tm_hour, 2);
  out += ':';
  AppendDigits(out, local.tm_min, 2);
  out += ':';
  AppendDigits(out, local.tm_sec, 2);
  if (time.tv_nsec != 0) {
    long nanos = time.tv_nsec;
    int digits = 9;
    while (nanos % 10 == 0) {
      nanos /= 10;
      --digits;
    }
    out += '.';
    AppendDigits(out, nanos, digits);
  }
  long offset_minutes = local.tm_gmtoff / 60;
  if (offset_minutes == 0) {
    out += 'Z';
    return;
  }
  out += offset_minutes < 0 ? '-' : '+';
  offset_minutes = std::labs(offset_minutes);
  AppendDigits(out, offset_minutes / 60, 2);
  out += ':';
  AppendDigits(out, offset_minutes % 60, 2);
}

void ComposeLine(std::string& out, const timespec& time, std::string_view level,
                 std::string_view message, std::span<const Attr> attrs) {
  out.clear();
  out += "{\"time\":\"";
  AppendRfc3339(out, time);
  out += "\",\"level\":";
  util::AppendJsonString(out, level);
  out += ",\"msg\":";
  util::AppendJsonString(out, message);
  for (const Attr& attr : attrs) {
    out += ',';
    util::AppendJsonString(out, attr.key);
    out += ':';
    util::AppendJsonString(out, attr.value);
  }
  out += "}\n";
}

}  // namespace tuvo::logging
