#pragma once

// The signal sets of a process as /proc shows them, for the tests of what the
// child inherits.
#include <signal.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "harness.h"
#include "tests/common/file_text.h"

namespace tuvo::e2e {

// The blocked and ignored signals of a process, as the SigBlk and SigIgn lines
// of /proc/PID/status show them: bit N-1 stands for signal N.
struct SignalSets {
  std::uint64_t blocked = 0;
  std::uint64_t ignored = 0;
  bool found = false;  // both lines were there

  bool Blocked(int signal) const { return (blocked >> (signal - 1) & 1) != 0; }
  bool Ignored(int signal) const { return (ignored >> (signal - 1) & 1) != 0; }
};

// The set holding signal alone.
inline std::uint64_t Bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// The C library's internal signals, which no process may see ignored: those
// between the kernel's first real-time signal and the first one left to programs.
inline std::uint64_t InternalSignals() {
  std::uint64_t set = 0;
  for (int signal = 32; signal < SIGRTMIN; ++signal) set |= Bit(signal);
  return set;
}

// The members of set as signal numbers, e.g. "1 10", for failure messages.
inline std::string Members(std::uint64_t set) {
  std::string text;
  for (int signal = 1; signal <= 64; ++signal) {
    if ((set & Bit(signal)) != 0) text += (text.empty() ? "" : " ") + std::to_string(signal);
  }
  return text;
}

// The sets of the SigBlk and SigIgn lines in text, e.g. a process's status file.
inline SignalSets ParseSignalSets(std::string_view text) {
  SignalSets sets;
  bool blocked = false;
  bool ignored = false;
  for (const std::string& line : Lines(text)) {
    if (line.starts_with("SigBlk:\t")) {
      sets.blocked = std::stoull(line.substr(8), nullptr, 16);
      blocked = true;
    } else if (line.starts_with("SigIgn:\t")) {
      sets.ignored = std::stoull(line.substr(8), nullptr, 16);
      ignored = true;
    }
  }
  sets.found = blocked && ignored;
  return sets;
}

// The sets of the test process itself, from which every program it starts
// inherits its ignored signals.
inline SignalSets OwnSignalSets() {
  return ParseSignalSets(test::FileText("/proc/self/status").value_or(""));
}

}  // namespace tuvo::e2e
