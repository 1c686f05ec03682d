// The first place of the system's trusted authorities that a root holds.
#include "clients/http/system_trust.h"

#include <sys/stat.h>

namespace tuvo::clients::http {

std::optional<SystemTrust> FindSystemTrust(std::string_view root,
                                           std::span<const SystemTrustPlace> places) {
  for (const SystemTrustPlace& place : places) {
    std::string path(root);
    path.append(place.path);
    // stat, not lstat: Debian's bundle and the folders of most systems are
    // symbolic links. A place that stat cannot reach, whatever the cause, is
    // no place to trust; a FIFO or a folder at a bundle's path neither.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;
    if (place.folder && S_ISDIR(info.st_mode)) return SystemTrust{"", path};
    if (!place.folder && S_ISREG(info.st_mode)) return SystemTrust{path, ""};
  }
  return std::nullopt;
}

}  // namespace tuvo::clients::http
