#pragma once

// TCP sockets on an ephemeral loopback port, bound only or listening, for
// the test servers.
#include <string>

namespace tuvo::test {

// Binds a TCP socket to ip on an ephemeral port without listening; returns the
// descriptor and stores the port. Until it listens, a connect to it is refused.
// Throws std::system_error on failure.
int BindTo(const std::string& ip, int* port);

// Binds a TCP socket to ip on an ephemeral port and listens with backlog;
// returns the descriptor and stores the port. Throws std::system_error on failure.
int ListenOn(const std::string& ip, int backlog, int* port);

}  // namespace tuvo::test
