#pragma once

// A fresh temporary directory for a test, removed with its contents at the end.
#include <string>
#include <string_view>

namespace tuvo::test {

// A fresh directory under TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
 public:
  // Creates PREFIX.XXXXXX; throws when it cannot.
  explicit TempDir(std::string_view prefix = "tuvo-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes content to path()/name with the given mode and returns the full path.
  std::string WriteFile(const std::string& name, std::string_view content, int mode = 0644) const;

 private:
  std::string path_;
};

}  // namespace tuvo::test
