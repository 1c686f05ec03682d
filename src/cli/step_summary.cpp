// Appending the summary to GitHub Actions' step summary file, cut to the size
// the runner accepts, without ever blocking on what the file turns out to be.
#include "cli/step_summary.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "clients/comment_limit.h"
#include "util/fd.h"
#include "util/write_all.h"

namespace tuvo::cli {

util::Status AppendStepSummary(const std::string& path, std::string_view summary) {
  // O_NONBLOCK: a FIFO that nobody reads fails the open at once (ENXIO) instead
  // of holding up the job until it is killed. O_NOCTTY: a terminal named here
  // must not become our controlling terminal.
  util::UniqueFd fd(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!fd.valid()) return util::SystemError("open " + path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return util::SystemError("fstat " + path, errno);
  // A FIFO with a reader could still block the run once full, and a device has no
  // size to fit the summary to.
  if (!S_ISREG(info.st_mode)) return util::Error(path + " is not a regular file");

  const auto held = static_cast<std::size_t>(info.st_size);
  const std::size_t room = held < kStepSummaryLimit ? kStepSummaryLimit - held : 0;
  const clients::FittedSummary fitted = clients::FitSummaryToBytes(summary, room);
  if (fitted.characters != 0 && fitted.notice.empty()) {
    return util::Error("the step summary already holds " + std::to_string(held) +
                       " bytes of at most " + std::to_string(kStepSummaryLimit));
  }
  // One buffer, so that the text goes in one write where the file system allows.
  std::string text(fitted.kept);
  text.append(fitted.notice);
  const util::Status written = util::WriteAll(fd.get(), text);
  if (written.ok()) return written;
  // WriteAll names the descriptor ("write /dev/fd/3: reason"); the path says more.
  const std::string& message = written.error().message();
  const std::size_t reason = message.find(": ");
  return written.error().Reworded("write " + path +
                                  (reason == std::string::npos ? "" : message.substr(reason)));
}

}  // namespace tuvo::cli
