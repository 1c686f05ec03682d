#pragma once

// Where the system keeps its trusted authorities, for a libcurl that knows no
// default of its own (the static program's): the hashed folder and the
// distributions' bundles, in one table, and the first of them that a root holds.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tuvo::clients::http {

// One place of the system's trusted authorities.
struct SystemTrustPlace {
  std::string_view path;  // from the root, starting with "/"
  bool folder = false;    // a hashed folder (CAPATH) rather than a PEM bundle (CAINFO)
  bool hashed = false;    // a folder that counts only while it holds a hash link
};

// The hashed folder of Debian and most systems whose TLS library is OpenSSL.
inline constexpr std::string_view kSystemCaFolder = "/etc/ssl/certs";

// The places in the order they are tried. First the hashed folder, where it
// holds OpenSSL's hash links, as Debian, Ubuntu, Arch and openSUSE make it
// from the same certificates as their bundle: OpenSSL then reads only the
// issuer it looks up, where a bundle has it parse every certificate of the
// store on each run (14 ms more for Debian's 145, here). Then the bundle of
// Debian, Ubuntu and Alpine; of Fedora, RHEL and Amazon Linux; the one the
// RHEL family extracts from its trust store; openSUSE's; the name LibreSSL
// and Alpine also use; then the folder, hash links or not.
inline constexpr SystemTrustPlace kSystemTrustPlaces[] = {
    {kSystemCaFolder, true, true},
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
// that is a regular file, a folder that is a folder (symbolic links followed)
// and, for a hashed one, holds an entry named as OpenSSL names a certificate's
// hash link ("1a2b3c4d.0"); none when no place does. The paths returned start
// with root.
std::optional<SystemTrust> FindSystemTrust(
    std::string_view root, std::span<const SystemTrustPlace> places = kSystemTrustPlaces);

}  // namespace tuvo::clients::http
