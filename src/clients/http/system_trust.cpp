// The first place of the system's trusted authorities that a root holds.
#include "clients/http/system_trust.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace tuvo::clients::http {
namespace {

// Whether name is a certificate's hash link: eight lowercase hex digits, a
// dot and a decimal sequence number, as c_rehash and openssl rehash write it.
bool IsHashLinkName(std::string_view name) {
  constexpr std::size_t kHashDigits = 8;
  if (name.size() < kHashDigits + 2 || name[kHashDigits] != '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (i < kHashDigits ? !hex : i > kHashDigits && (c < '0' || c > '9')) return false;
  }
  return true;
}

// Closes a folder's listing. Nothing was written through it, so a failed
// close loses nothing and its result is not needed.
struct CloseListing {
  void operator()(DIR* listing) const { static_cast<void>(::closedir(listing)); }
};

// Whether the folder at path holds a hash link. Only names are read: OpenSSL
// itself finds an issuer by name alone, and a folder it cannot read or list
// is no store to rely on.
bool HoldsHashLink(const std::string& path) {
  const std::unique_ptr<DIR, CloseListing> folder(::opendir(path.c_str()));
  if (folder == nullptr) return false;
  // readdir's null ends the listing and also stands for a failed read; both
  // mean no hash link was seen.
  while (const dirent* entry = ::readdir(folder.get())) {
    if (IsHashLinkName(entry->d_name)) return true;
  }
  return false;
}

}  // namespace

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
    if (place.folder && S_ISDIR(info.st_mode) && (!place.hashed || HoldsHashLink(path))) {
      return SystemTrust{"", path};
    }
    if (!place.folder && S_ISREG(info.st_mode)) return SystemTrust{path, ""};
  }
  return std::nullopt;
}

}  // namespace tuvo::clients::http
