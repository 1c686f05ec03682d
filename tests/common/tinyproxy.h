#pragma once

// Debian's tinyproxy as an HTTP proxy for the tests, on a loopback port.
#include <string>

#include "tests/common/temp_dir.h"

namespace tuvo::test {

// Debian's tinyproxy, started on a free port of 127.0.0.1 with a configuration
// of its own; its connections to servers come from 127.0.0.4, so a server
// tells proxied requests from direct ones by their peer address.
class Tinyproxy {
 public:
  static constexpr const char* kOutgoingAddress = "127.0.0.4";

  // Starts the proxy and waits until it accepts connections; throws on failure.
  Tinyproxy();
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  // "http://127.0.0.1:PORT".
  std::string url() const;
  // What the proxy logged so far.
  std::string log() const;

 private:
  bool Start();

  TempDir dir_;
  int port_ = 0;
  int pid_ = -1;
};

}  // namespace tuvo::test
