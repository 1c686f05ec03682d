// The system's trusted authorities: each place of the table found under a
// root, the earlier one first, and what does not count as a place.
#include "clients/http/system_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/temp_dir.h"

namespace tuvo::clients::http {
namespace {

using test::TempDir;

// Makes place, under root, a bundle (a regular file) or a folder, a hashed
// one with a hash link in it.
void Make(const std::string& root, const SystemTrustPlace& place) {
  const std::filesystem::path path = root + std::string(place.path);
  std::filesystem::create_directories(place.folder ? path : path.parent_path());
  if (!place.folder) std::ofstream(path) << "PEM";
  if (place.hashed) std::filesystem::create_symlink("ca.pem", path / "1a2b3c4d.0");
}

TEST(SystemTrustTest, EachPlaceIsFoundAloneAndBeforeEveryLaterOne) {
  const std::vector<SystemTrustPlace> places(std::begin(kSystemTrustPlaces),
                                             std::end(kSystemTrustPlaces));
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Place i alone, then place i with every later place beside it.
    for (const bool with_later : {false, true}) {
      const TempDir root("tuvo-trust-root");
      for (std::size_t j = i; j < (with_later ? places.size() : i + 1); ++j) {
        Make(root.path(), places[j]);
      }
      const std::string path = root.path() + std::string(places[i].path);
      const std::optional<SystemTrust> found = FindSystemTrust(root.path());
      ASSERT_TRUE(found.has_value()) << path;
      EXPECT_EQ(found->ca_file, places[i].folder ? "" : path);
      EXPECT_EQ(found->ca_dir, places[i].folder ? path : "");
    }
  }
}

TEST(SystemTrustTest, NothingThatIsNoBundleOrNoFolderCounts) {
  const std::span<const SystemTrustPlace> places(kSystemTrustPlaces);
  const std::span<const SystemTrustPlace> bundles = places.subspan(1, places.size() - 2);
  ASSERT_TRUE(places.front().hashed && places.back().folder && !places.back().hashed);
  EXPECT_FALSE(FindSystemTrust("/nonexistent").has_value());
  const TempDir root("tuvo-trust-root");
  EXPECT_FALSE(FindSystemTrust(root.path()).has_value());
  // A folder where each bundle belongs but the last, a FIFO there.
  for (const SystemTrustPlace& place : bundles.first(bundles.size() - 1)) {
    Make(root.path(), SystemTrustPlace{place.path, true});
  }
  Make(root.path(), SystemTrustPlace{bundles.back().path, true});
  std::filesystem::remove(root.path() + std::string(bundles.back().path));
  ASSERT_EQ(mkfifo((root.path() + std::string(bundles.back().path)).c_str(), 0600), 0);
  EXPECT_FALSE(FindSystemTrust(root.path(), bundles).has_value());
  // A file where the folder belongs.
  const TempDir file_root("tuvo-trust-root");
  Make(file_root.path(), SystemTrustPlace{places.back().path, false});
  EXPECT_FALSE(FindSystemTrust(file_root.path()).has_value());
}

// The hashed folder is taken before the bundle inside it only while it holds
// a name of OpenSSL's hash links; other names of a store's folder do not count.
TEST(SystemTrustTest, TheHashedFolderComesFirstOnlyWithAHashLink) {
  const std::string folder(kSystemCaFolder);
  const std::string bundle = folder + "/ca-certificates.crt";
  const std::pair<const char*, bool> cases[] = {
      {"1a2b3c4d.0", true},      {"00000000.12", true},       {"ffffffff.9", true},
      {"1a2b3c4d.r0", false},    {"1A2B3C4D.0", false},       {"1a2b3c4g.0", false},
      {"1a2b3c4d.", false},      {"1a2b3c4d0", false},        {"1a2b3c4.0", false},
      {"1a2b3c4d.0.pem", false}, {"Some_Root_CA.pem", false},
  };
  for (const auto& [name, hashed] : cases) {
    const TempDir root("tuvo-trust-root");
    Make(root.path(), SystemTrustPlace{bundle});
    std::ofstream(root.path() + folder + "/" + name) << "PEM";
    const std::optional<SystemTrust> found = FindSystemTrust(root.path());
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(found->ca_dir, hashed ? root.path() + folder : "") << name;
    EXPECT_EQ(found->ca_file, hashed ? "" : root.path() + bundle) << name;
  }
}

TEST(SystemTrustTest, SymbolicLinksAreFollowed) {
  // Debian's bundle is a link into /etc/ssl/certs; a link to nothing is no place.
  const TempDir root("tuvo-trust-root");
  const TempDir elsewhere("tuvo-trust-target");
  std::filesystem::create_directories(root.path() + "/etc/ssl/certs");
  std::filesystem::create_symlink(elsewhere.path() + "/missing.pem",
                                  root.path() + "/etc/ssl/certs/ca-certificates.crt");
  std::optional<SystemTrust> found = FindSystemTrust(root.path());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->ca_dir, root.path() + "/etc/ssl/certs") << "the dangling link is skipped";
  const std::string bundle = elsewhere.WriteFile("missing.pem", "PEM");
  found = FindSystemTrust(root.path());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->ca_file, root.path() + "/etc/ssl/certs/ca-certificates.crt") << bundle;
}

}  // namespace
}  // namespace tuvo::clients::http
