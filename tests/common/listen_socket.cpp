// Binding and listening TCP sockets with each call checked, the descriptor
// closed when a step fails.
#include "tests/common/listen_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tests/common/system_error.h"

namespace tuvo::test {

int BindTo(const std::string& ip, int* port) {
  // SOCK_CLOEXEC, so that the programs the tests start do not hold the port.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  CheckCall(fd >= 0, "socket");
  try {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) {
      // inet_pton does not set errno for malformed text, so EINVAL gives CheckCall an error to
      // throw.
      errno = EINVAL;
      CheckCall(false, "inet_pton " + ip);
    }
    CheckCall(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind " + ip);
    socklen_t size = sizeof address;
    CheckCall(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0, "getsockname");
    *port = ntohs(address.sin_port);
  } catch (const std::system_error&) {
    close(fd);
    throw;
  }
  return fd;
}

int ListenOn(const std::string& ip, int backlog, int* port) {
  const int fd = BindTo(ip, port);
  if (listen(fd, backlog) != 0) {
    // close may overwrite errno, which CheckCall reads, so the error from listen is kept across
    // it.
    const int error = errno;
    close(fd);
    errno = error;
    CheckCall(false, "listen");
  }
  return fd;
}

}  // namespace tuvo::test
