#pragma once

// Unbuffered writes of a whole buffer to a descriptor, standard output above
// all, even when it is a full non-blocking pipe.
#include <string_view>

#include "util/error.h"

namespace tuvo::util {

// Writes all of data to fd, unbuffered: goes on after partial writes and EINTR,
// and waits with poll while a non-blocking fd is full. The error reads
// "write /dev/stdout: reason" (/dev/stderr, /dev/fd/N for other descriptors).
Status WriteAll(int fd, std::string_view data);

}  // namespace tuvo::util
