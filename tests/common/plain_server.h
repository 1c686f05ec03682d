#pragma once

// A plain TCP server that records request heads and writes one fixed
// answer, standing in for a proxy that refuses tunnels.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/stop_event.h"

namespace tuvo::test {

// A plain TCP server on an ephemeral port of 127.0.0.1 that reads one request
// head per connection, records it, writes a fixed answer and closes; stands in
// for a proxy that refuses tunnels.
class PlainServer {
 public:
  // Starts listening; throws std::system_error when it cannot.
  explicit PlainServer(std::string answer);
  ~PlainServer();
  PlainServer(const PlainServer&) = delete;
  PlainServer& operator=(const PlainServer&) = delete;

  int port() const { return port_; }
  // The request heads read so far.
  std::vector<std::string> heads() const;

 private:
  void Loop();

  std::string answer_;
  int listen_fd_ = -1;
  StopEvent stop_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace tuvo::test
