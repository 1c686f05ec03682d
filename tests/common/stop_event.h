#pragma once

// A descriptor that tells the test servers' threads to stop.

namespace tuvo::test {

// A descriptor that becomes readable, for good, once Signal is called: the
// threads of a test server poll it beside their sockets to learn that the
// server stops.
class StopEvent {
 public:
  // Throws std::system_error when no descriptor can be had.
  StopEvent();
  ~StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  // The descriptor to poll for POLLIN.
  int fd() const { return fd_; }
  // Makes fd() readable.
  void Signal();
  // Blocks until Signal has been called.
  void Wait() const;

 private:
  int fd_ = -1;
};

}  // namespace tuvo::test
