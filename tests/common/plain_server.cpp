// The plain server's loop: accept, read a head, record it, answer and close.
#include "tests/common/plain_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tests/common/listen_socket.h"

namespace tuvo::test {

PlainServer::PlainServer(std::string answer) : answer_(std::move(answer)) {
  listen_fd_ = ListenOn("127.0.0.1", 16, &port_);
  // Started last, because Loop reads listen_fd_ without a lock.
  thread_ = std::thread(&PlainServer::Loop, this);
}

PlainServer::~PlainServer() {
  // Loop polls with no timeout, so join would hang without the signal; the descriptor is closed
  // only once no thread uses it.
  stop_.Signal();
  thread_.join();
  close(listen_fd_);
}

std::vector<std::string> PlainServer::heads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

void PlainServer::Loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string head;
    char chunk[4096];
    // Searches the whole head, so a blank line split between two reads is still found.
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd wait[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
      if (poll(wait, 2, -1) < 0 || wait[1].revents != 0) break;
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    {
      // Recorded before the answer goes out, so a client that has the answer finds its head in
      // heads().
      std::lock_guard<std::mutex> lock(mutex_);
      heads_.push_back(head);
    }
    // With MSG_NOSIGNAL a client that has already gone causes an error, not a SIGPIPE that ends
    // the process.
    [[maybe_unused]] const ssize_t sent = send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    close(fd);
  }
}

}  // namespace tuvo::test
