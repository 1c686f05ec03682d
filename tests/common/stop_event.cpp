// The stop event as an eventfd that stays readable once signalled.
#include "tests/common/stop_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "tests/common/system_error.h"

namespace tuvo::test {

StopEvent::StopEvent() {
  // An eventfd rather than a pipe: one descriptor, and a counter that no
  // number of polls empties, as none of the pollers reads it.
  fd_ = eventfd(0, EFD_CLOEXEC);
  CheckCall(fd_ >= 0, "eventfd");
}

StopEvent::~StopEvent() { close(fd_); }

void StopEvent::Signal() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(fd_, &one, sizeof one);
}

void StopEvent::Wait() const {
  pollfd wait{fd_, POLLIN, 0};
  while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace tuvo::test
