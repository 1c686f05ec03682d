// ReadEventPayload on any file content, read with each kind: it must return,
// and a number it gives must be a pull-request number.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "clients/event_payload.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The descriptor of a temporary file removed from its folder at once, so that
// no run leaves one behind, however it ends.
int PayloadFile() {
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base != nullptr ? base : "/tmp") + "/event-payload-fuzz.XXXXXX";
  // mkstemp makes the name and the file in one step, so no other process can
  // take the name in between.
  const int fd = ::mkstemp(name.data());
  if (fd < 0 || ::unlink(name.c_str()) != 0) Fail("cannot make the temporary file");
  return fd;
}

// Makes data the whole content of the file behind fd.
void Rewrite(int fd, const std::uint8_t* data, std::size_t size) {
  if (::ftruncate(fd, 0) != 0) Fail("ftruncate of the temporary file failed");
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) Fail("pwrite of the temporary file failed");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = PayloadFile();
  // The file is opened by name, as the program opens GITHUB_EVENT_PATH: through
  // /proc, which names a descriptor's file after its name is gone.
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Rewrite(fd, data, size);
  using tuvo::clients::PayloadKind;
  for (const PayloadKind kind :
       {PayloadKind::kPullRequest, PayloadKind::kIssueComment, PayloadKind::kWorkflowRun}) {
    const auto read = tuvo::clients::ReadEventPayload(path, kind);
    if (read.ok() && read.value().number &&
        (*read.value().number < 1 || *read.value().number > 2147483647)) {
      Fail("a number that is no pull-request number");
    }
  }
  return 0;
}
