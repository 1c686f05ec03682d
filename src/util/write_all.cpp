// Writing all of a buffer to a descriptor, through partial writes, EINTR and
// full non-blocking pipes.
#include "util/write_all.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace tuvo::util {
namespace {

// The descriptor as a path, for error texts.
std::string StreamName(int fd) {
  if (fd == STDOUT_FILENO) return "/dev/stdout";
  if (fd == STDERR_FILENO) return "/dev/stderr";
  return "/dev/fd/" + std::to_string(fd);
}

// Waits until fd takes more bytes or has failed: 0 when it takes bytes, -1
// when only an error or hang-up was reported (the next write tells which), or
// an error number.
int AwaitWritable(int fd) {
  pollfd wanted{fd, POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&wanted, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if ((wanted.revents & POLLNVAL) != 0) return EBADF;
    return (wanted.revents & POLLOUT) != 0 ? 0 : -1;
  }
}

}  // namespace

Status WriteAll(int fd, std::string_view data) {
  // Whether the last wait ended without the promise of POLLOUT: a second
  // EAGAIN then is a failure, not a reason to spin.
  bool hung_up = false;
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      hung_up = false;
      continue;
    }
    // A zero-byte write would repeat forever; report it rather than spin.
    if (written == 0) return Error("write " + StreamName(fd) + ": short write");
    if (errno == EINTR) continue;
    // A CI runner may hand over a non-blocking standard output: a full pipe
    // there is a reason to wait, not a failure.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !hung_up) {
      const int waited = AwaitWritable(fd);
      if (waited > 0) return SystemError("write " + StreamName(fd), waited);
      hung_up = waited < 0;
      continue;
    }
    return SystemError("write " + StreamName(fd), errno);
  }
  return OkStatus();
}

}  // namespace tuvo::util
