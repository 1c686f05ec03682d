// Searching PATH for an executable, with paths cleaned lexically and the
// effective user's right to execute checked.
#include "cli/lookpath.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "util/quote.h"

namespace tuvo::cli {
namespace {

// Whether path names an existing non-directory that the effective user may execute.
bool IsExecutable(const std::string& path) {
  struct stat info {};
  // stat, not lstat: a symbolic link on the search path stands for its target.
  if (::stat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return false;
  // AT_EACCESS asks with the effective IDs, the ones execve will check.
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0) return true;
  // Some kernels and sandboxes cannot answer the question; then any execute bit
  // counts, and execve will have the last word.
  if (errno == ENOSYS || errno == EPERM) return (info.st_mode & 0111) != 0;
  return false;
}

util::Error LookPathError(std::string_view name, std::string_view reason) {
  std::string message = "exec: ";
  message += util::Quote(name);
  message += ": ";
  message += reason;
  return util::Error(std::move(message));
}

}  // namespace

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t leading_dotdots = 0;  // ".." elements of a relative path that stay
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view part = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.size() > leading_dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        ++leading_dotdots;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string clean = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) clean += '/';
    clean += parts[i];
  }
  if (clean.empty()) clean = ".";
  return clean;
}

util::Result<std::string> LookPath(std::string_view name, std::string_view path_list) {
  // An unset or empty PATH names no directory at all, unlike an empty element.
  if (path_list.empty()) return LookPathError(name, "executable file not found in $PATH");
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path_list.find(':', start);
    std::string dir(path_list.substr(start, end == std::string_view::npos ? end : end - start));
    if (dir.empty()) dir = ".";
    const std::string candidate = CleanPath(dir + "/" + std::string(name));
    if (IsExecutable(candidate)) {
      if (candidate.front() != '/') {
        return LookPathError(name, "cannot run executable found relative to current directory");
      }
      return candidate;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return LookPathError(name, "executable file not found in $PATH");
}

}  // namespace tuvo::cli
