/*
 * Posts a summary as a pull request comment, with everything it needs read from environment
 * variables. Missing token or project details mean there is nothing to do and count as success;
 * malformed values and failed requests are returned as errors. The pull request number and the API
 * address are checked before the client is created, so bad settings are reported without a request
 * being sent.
 */
#include "clients/github.h"

#include <cstdlib>
#include <optional>

#include "clients/github_client.h"
#include "logging/logger.h"
#include "util/parse_int.h"
#include "util/quote.h"
#include "util/text.h"

namespace tuvo::clients {
namespace {

constexpr std::string_view kPullMarker = "/pull/";

// The variable's value; empty when it is unset.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The upper-case variable, or the lower-case one when that is empty or unset.
std::string EnvEitherCase(const char* upper, const char* lower) {
  std::string value = Env(upper);
  // A variable set to the empty string counts as unset here, so it does not hide the lower-case
  // one.
  return value.empty() ? Env(lower) : value;
}

// ASCII letters, digits and the characters other than "/?#[]@%" that RFC 3986
// allows unencoded in a host name or a path segment.
bool IsPlainUrlChar(char c) {
  return util::IsAlphaAscii(c) || util::IsDigit(c) ||
         std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether text uses only plain characters, extra ones, and complete %XX escapes.
bool IsEncodedText(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // An escape needs two characters after the "%": at index 0, "%41" has size 3 and passes the
      // bound, while "%4" has size 2 and fails.
      if (i + 2 >= text.size() || !util::IsHexDigit(text[i + 1]) ||
          !util::IsHexDigit(text[i + 2])) {
        return false;
      }
      // Skips the two digits; the loop's own increment then steps past the last of them.
      i += 2;
    } else if (!IsPlainUrlChar(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Accepts a host name or a bracketed address, either with an optional port. The brackets stay part
// of host, so the colons inside them are not taken for the port separator: "[::1]:8443" splits
// into "[::1]" and "8443".
bool IsValidAuthority(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
    if (!IsEncodedText(host.substr(1, host.size() - 2), ":")) return false;
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      // A second colon outside brackets is refused, as the split between host and port would be
      // ambiguous.
      if (authority.find(':', colon + 1) != std::string_view::npos) return false;
    }
    if (!IsEncodedText(host, "")) return false;
  }
  if (host.empty() || host == "[]") return false;
  // Reached both without a colon and with a colon that nothing follows, so "HOST:" is accepted.
  if (port.empty()) return true;
  // Leading zeros count towards the five characters: "00443" passes and "000443" does not.
  if (port.size() > 5) return false;
  const std::optional<std::int64_t> number = util::ParseInt64(port, util::Sign::kNone);
  return number && *number <= 65535;
}

// Expects path to be empty or to start with "/". For "/a/../b" the first round sees "a", the
// second sees ".." and returns true.
bool HasDotSegment(std::string_view path) {
  while (!path.empty()) {
    path.remove_prefix(1);  // the "/" before the segment
    const std::size_t end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    if (segment == "." || segment == "..") return true;
    // Must come before the removal below, which cannot take npos as a length.
    if (end == std::string_view::npos) break;
    // Leaves the next "/" in front, as the start of the loop expects.
    path.remove_prefix(end);
  }
  return false;
}

// The client's options: base address, proxy and trusted authorities from the
// environment.
util::Result<GithubClientOptions> OptionsFromEnvironment() {
  // An unset GITHUB_API_URL leaves the default base_url of the options in place.
  GithubClientOptions options;
  const std::string base = Env("GITHUB_API_URL");
  if (!base.empty()) {
    util::Result<std::string> normalized = ApiBaseUrl(base);
    if (!normalized.ok()) return normalized.error();
    options.base_url = normalized.value();
  }
  options.transport.proxy = EnvEitherCase("HTTPS_PROXY", "https_proxy");
  options.transport.no_proxy = EnvEitherCase("NO_PROXY", "no_proxy");
  options.transport.ca_file = Env("SSL_CERT_FILE");
  options.transport.ca_dir = Env("SSL_CERT_DIR");
  return options;
}

}  // namespace

util::Status CommentOnGithubPR(const std::string& summaryHTML) {
  const std::string token = Env("GITHUB_TOKEN");
  if (token.empty()) {
    logging::Info("no github token provided, skipping comment on PR");
    return util::OkStatus();
  }
  const std::string repo = Env("DRAVIK_PROJECT_REPONAME");
  const std::string owner = Env("DRAVIK_PROJECT_USERNAME");
  const std::string pr_url = Env("DRAVIK_PULL_REQUEST");
  if (repo.empty() || owner.empty() || pr_url.empty()) {
    logging::Info("github details not provided, skipping comment on PR");
    return util::OkStatus();
  }
  const util::Result<std::int64_t> asked = getPrNumber(pr_url);
  if (!asked.ok()) return asked.error();

  util::Result<GithubClientOptions> options = OptionsFromEnvironment();
  if (!options.ok()) return options.error();
  util::Result<GithubClient> client = GithubClient::Create(token, options.value());
  if (!client.ok()) return client.error();
  // The lookup comes before the post, so a pull request that cannot be read ends the run with an
  // error and no comment. The comment then goes to the number in the reply.
  const util::Result<PullRequest> pull = client.value().GetPullRequest(owner, repo, asked.value());
  if (!pull.ok()) return pull.error();
  const util::Result<IssueComment> comment =
      client.value().CreateIssueComment(owner, repo, pull.value().number.value_or(0), summaryHTML);
  if (!comment.ok()) return comment.error();
  return util::OkStatus();
}

// Returns the digits after the first "/pull/" that has some, ignoring what follows them. The
// search resumes one character after a failed match because two markers can share a slash: in
// "/o/pull/pull/42" the match at 2 has no digit after it, and the one at 7 gives 42.
util::Result<std::int64_t> getPrNumber(std::string_view url) {
  for (std::size_t at = url.find(kPullMarker); at != std::string_view::npos;
       at = url.find(kPullMarker, at + 1)) {
    const std::size_t first = at + kPullMarker.size();
    std::size_t end = first;
    while (end < url.size() && util::IsDigit(url[end])) ++end;
    if (end == first) continue;
    const std::string_view digits = url.substr(first, end - first);
    // Digits only, so the one failure left is a value beyond 64 bits.
    const std::optional<std::int64_t> value = util::ParseInt64(digits, util::Sign::kNone);
    // A number that is too large ends the search with an error; later markers are not tried.
    if (!value) return util::Error("failed to parse PR number: " + std::string(digits));
    return *value;
  }
  return util::Error("no PR number found in URL: " + std::string(url));
}

// Checks the parts in order and rebuilds the address from them. The scheme is matched without case
// and written back in lower case, while authority and path keep their spelling.
util::Result<std::string> ApiBaseUrl(std::string_view value) {
  const auto invalid = [value] {
    return util::Error(
        "GITHUB_API_URL must be an absolute https address such as "
        "https://HOST/api/v3/, not " +
        util::Quote(value));
  };
  constexpr std::string_view kScheme = "https://";
  // Keeps the indexing below and the later substr within value.
  if (value.size() < kScheme.size()) return invalid();
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (util::ToLowerAscii(value[i]) != kScheme[i]) return invalid();
  }
  const std::string_view rest = value.substr(kScheme.size());
  const std::size_t path_start = rest.find('/');
  const std::string_view authority = rest.substr(0, path_start);
  const std::string_view path =
      path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  // The value is not repeated here: user information may hold a password.
  if (authority.find('@') != std::string_view::npos) {
    return util::Error("GITHUB_API_URL must not hold user information");
  }
  // An "@" is allowed in the path, since only the authority was searched for it above. A "?" or
  // "#" is refused in either part, so the result has no query or fragment.
  if (!IsValidAuthority(authority) || !IsEncodedText(path, "/:@") || HasDotSegment(path)) {
    return invalid();
  }
  std::string base = std::string(kScheme) + std::string(authority) + std::string(path);
  // An empty path becomes "/", "/api/v3" becomes "/api/v3/", and a path that already ends in a
  // slash is unchanged.
  if (!base.ends_with('/')) base += '/';
  return base;
}

}  // namespace tuvo::clients
