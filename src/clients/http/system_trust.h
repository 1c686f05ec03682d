#pragma once

// Where the system keeps its trusted authorities, for a libcurl that knows no
// default of its own (the static program's): the distributions' bundles and
// the hashed folder, in one table, and the first of them that a root holds.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tuvo::clients::http {

// One place of the system's trusted authorities.
struct SystemTrustPlace {
  std::string_view path;  // from the root, starting with "/"
  bool folder = false;    // a hashed folder (CAPATH) rather than a PEM bundle (CAINFO)
};

// The hashed folder of Debian and most systems whose TLS library is OpenSSL.
inline constexpr std::string_view kSystemCaFolder = "/etc/ssl/certs";

// The places in the order they are tried: the bundle of Debian, Ubuntu and
// Alpine; of Fedora, RHEL and Amazon Linux; the one the RHEL family extracts
// from its trust store; openSUSE's; the name LibreSSL and Alpine also use;
// then the hashed folder.
inline constexpr SystemTrustPlace kSystemTrustPlaces[] = {
    {"/etc/ssl/certs/ca-certificates.crt"},
    {"/etc/pki/tls/certs/ca-bundle.crt"},
    {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
    {"/etc/ssl/ca-bundle.pem"},
    {"/etc/ssl/cert.pem"},
    {kSystemCaFolder, true},
};

// The error of an exchange when no place holds any trusted authority.
inline constexpr std::string_view kNoTrustedAuthorities =
    "no trusted authorities found; set SSL_CERT_FILE";

// The trusted authorities found: exactly one of the two is set.
struct SystemTrust {
  std::string ca_file;
  std::string ca_dir;
};

// The first of places that exists under root ("" for the real root): a bundle
// that is a regular file, a folder that is a folder (symbolic links followed);
// none when no place does. The paths returned start with root.
std::optional<SystemTrust> FindSystemTrust(
    std::string_view root, std::span<const SystemTrustPlace> places = kSystemTrustPlaces);

}  // namespace tuvo::clients::http
