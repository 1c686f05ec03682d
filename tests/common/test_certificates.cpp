// Making the test CAs and server certificates once per process with the
// openssl tool.
#include "tests/common/test_certificates.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/temp_dir.h"

extern char** environ;

namespace tuvo::test {
namespace {

// Runs the openssl tool with args in the test's environment. Throws on failure.
void RunOpenssl(const std::vector<std::string>& args) {
  Invocation invocation;
  invocation.program = "openssl";
  invocation.args = args;
  // environ ends with a null pointer, and each entry is a whole NAME=value string.
  for (char** entry = environ; *entry != nullptr; ++entry) invocation.env.emplace_back(*entry);
  const Outcome outcome = RunChild(invocation);
  if (outcome.exit_code != 0) {
    throw std::runtime_error("openssl " + args.front() + " failed:\n" + outcome.out + outcome.err);
  }
}

// Makes a self-signed CA named name in dir: dir/name.pem and dir/name.key.
void MakeCa(const std::string& dir, const std::string& name) {
  // -nodes leaves the key unencrypted, so openssl does not stop to ask for a passphrase.
  RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem", "-days", "7",
              "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
              "keyUsage=critical,keyCertSign,cRLSign"});
}

// Makes a server certificate for the loopback addresses and the name
// localhost (which the static program's test reaches in a chroot), signed by CA ca.
void MakeLeaf(const std::string& dir, const std::string& name, const std::string& ca) {
  const std::string ext = dir + "/" + name + ".ext";
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost\n"
                        "basicConstraints=CA:FALSE\n"
                        "keyUsage=critical,digitalSignature\n"
                        "extendedKeyUsage=serverAuth\n";
  RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr", "-subj",
              "/CN=127.0.0.1"});
  RunOpenssl({"x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", dir + "/" + ca + ".pem",
              "-CAkey", dir + "/" + ca + ".key", "-set_serial", "1", "-days", "7", "-extfile", ext,
              "-out", dir + "/" + name + ".pem"});
}

TestCertificates MakeCertificates() {
  // Static, because the returned struct holds only paths: the files must outlive this call.
  static const TempDir folder("tuvo-certs");
  const std::string& dir = folder.path();
  MakeCa(dir, "tuvo-test-ca");
  MakeCa(dir, "tuvo-untrusted-ca");
  MakeLeaf(dir, "server", "tuvo-test-ca");
  MakeLeaf(dir, "untrusted-server", "tuvo-untrusted-ca");
  const std::string ca_dir = dir + "/ca-dir";
  std::filesystem::create_directory(ca_dir);
  std::filesystem::copy_file(dir + "/tuvo-test-ca.pem", ca_dir + "/tuvo-test-ca.pem");
  // OpenSSL finds a CA in a folder by a file name derived from the hash of its subject, and rehash
  // adds links with those names.
  RunOpenssl({"rehash", ca_dir});

  TestCertificates certs;
  certs.ca_file = dir + "/tuvo-test-ca.pem";
  certs.ca_dir = ca_dir;
  certs.cert_file = dir + "/server.pem";
  certs.key_file = dir + "/server.key";
  certs.untrusted_cert_file = dir + "/untrusted-server.pem";
  certs.untrusted_key_file = dir + "/untrusted-server.key";
  return certs;
}

}  // namespace

const TestCertificates& TestCertificates::Get() {
  static const TestCertificates certs = MakeCertificates();
  return certs;
}

}  // namespace tuvo::test
