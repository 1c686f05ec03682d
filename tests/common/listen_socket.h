#pragma once

#include <string>

namespace tuvo::test {

// Binds a TCP socket to ip on an ephemeral port and listens with backlog;
// returns the descriptor and stores the port. Throws std::system_error on failure.
int ListenOn(const std::string& ip, int backlog, int* port);

}  // namespace tuvo::test
