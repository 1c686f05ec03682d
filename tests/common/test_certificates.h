#pragma once

// The certificates the HTTPS test servers present and the tests trust.
#include <string>

namespace tuvo::test {

// Certificates made once per test process with the openssl tool, in a
// temporary folder that is removed at exit.
struct TestCertificates {
  std::string ca_file;    // the test CA, to be trusted through SSL_CERT_FILE
  std::string ca_dir;     // a hashed folder holding only the test CA
  std::string cert_file;  // for 127.0.0.1 and 127.0.0.2, signed by the test CA
  std::string key_file;
  std::string untrusted_cert_file;  // for 127.0.0.1, signed by a CA nobody trusts
  std::string untrusted_key_file;

  // The process-wide set; throws when the openssl tool fails.
  static const TestCertificates& Get();
};

}  // namespace tuvo::test
