// Reading a repository's owner and name from the forms CI systems write them in.
#include "clients/repository_name.h"

#include <algorithm>

#include "util/text.h"

namespace tuvo::clients {
namespace {

constexpr std::size_t kMaxNameSize = 100;
constexpr std::string_view kHttps = "https://";
constexpr std::string_view kSsh = "ssh://";
constexpr std::string_view kGitSuffix = ".git";
constexpr std::string_view kPullSegment = "/pull/";

bool IsAlnumAscii(char c) { return util::IsAlphaAscii(c) || util::IsDigit(c); }

bool IsOwnerCharacter(char c) { return IsAlnumAscii(c) || c == '-' || c == '_'; }

bool IsRepositoryCharacter(char c) { return IsAlnumAscii(c) || c == '.' || c == '_' || c == '-'; }

// The text after the authority of an address that begins with scheme
// ("https://host:port/path" gives "path"); none without a host or a path.
std::optional<std::string_view> PathAfterAuthority(std::string_view address,
                                                   std::string_view scheme) {
  if (!address.starts_with(scheme)) return std::nullopt;
  address.remove_prefix(scheme.size());
  const std::size_t slash = address.find('/');
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  return address.substr(slash + 1);
}

// The path of an scp-like address, "[user@]host:path"; none when text has no
// host before the colon, or a slash comes first.
std::optional<std::string_view> ScpLikePath(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view host = address.substr(0, colon);
  if (host.find('/') != std::string_view::npos || host.ends_with('@')) return std::nullopt;
  return address.substr(colon + 1);
}

}  // namespace

bool IsOwnerName(std::string_view text) {
  return !text.empty() && text.size() <= kMaxNameSize &&
         std::all_of(text.begin(), text.end(), IsOwnerCharacter);
}

bool IsRepositoryName(std::string_view text) {
  return !text.empty() && text.size() <= kMaxNameSize && text != "." && text != ".." &&
         std::all_of(text.begin(), text.end(), IsRepositoryCharacter);
}

std::optional<RepositoryName> RepositoryOfSlug(std::string_view slug) {
  const std::size_t slash = slug.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view owner = slug.substr(0, slash);
  const std::string_view name = slug.substr(slash + 1);
  if (!IsOwnerName(owner) || !IsRepositoryName(name)) return std::nullopt;
  return RepositoryName{std::string(owner), std::string(name)};
}

std::optional<RepositoryName> RepositoryOfCloneAddress(std::string_view address) {
  std::optional<std::string_view> path = PathAfterAuthority(address, kHttps);
  if (!path) path = PathAfterAuthority(address, kSsh);
  if (!path && address.find("://") == std::string_view::npos) path = ScpLikePath(address);
  if (!path) return std::nullopt;
  std::string_view slug = *path;
  if (slug.ends_with(kGitSuffix)) slug.remove_suffix(kGitSuffix.size());
  return RepositoryOfSlug(slug);
}

std::optional<RepositoryName> RepositoryOfPullAddress(std::string_view address) {
  const std::optional<std::string_view> path = PathAfterAuthority(address, kHttps);
  if (!path) return std::nullopt;
  const std::size_t pull = path->find(kPullSegment);
  if (pull == std::string_view::npos) return std::nullopt;
  const std::string_view number = path->substr(pull + kPullSegment.size());
  if (number.empty() || !std::all_of(number.begin(), number.end(), util::IsDigit)) {
    return std::nullopt;
  }
  return RepositoryOfSlug(path->substr(0, pull));
}

}  // namespace tuvo::clients
