// Reading a file to its end into memory, pipes and special files included,
// with failures as error values.
#include "cli/summary.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

#include "util/fd.h"

namespace tuvo::cli {
namespace {

// The first buffer size when the file system gives no useful size.
constexpr std::size_t kFirstChunk = 4096;

// A buffer size for the file behind fd: its reported size and one byte more, so
// a regular file ends with a read of 0 bytes and no second allocation.
std::size_t FirstGuess(int fd) {
  struct stat info {};
  // A failed fstat only costs the guess; the read below finds the real size.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return kFirstChunk;
  return static_cast<std::size_t>(info.st_size) + 1;
}

// Reads fd to its end into content, growing it as needed; 0 or an error number.
int ReadToEnd(int fd, std::string& content) {
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n > 0) {
      used += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  content.resize(used);
  return 0;
}

}  // namespace

util::Result<std::string> ReadWholeFile(const std::string& path) {
  // O_NOCTTY: a terminal named here must not become our controlling terminal.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return util::SystemError("open " + path, errno);
  std::string content;
  int err = 0;
  try {
    content.resize(FirstGuess(fd.get()));
    err = ReadToEnd(fd.get(), content);
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  } catch (const std::length_error&) {
    err = ENOMEM;
  }
  if (err != 0) return util::SystemError("read " + path, err);
  return util::Result<std::string>(std::move(content));
}

}  // namespace tuvo::cli
