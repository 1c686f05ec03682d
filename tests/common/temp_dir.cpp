// Making the temporary directory with mkdtemp, writing files into it, and
// removing it.
#include "tests/common/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/common/system_error.h"

namespace tuvo::test {

TempDir::TempDir(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/";
  pattern.append(prefix).append(".XXXXXX");
  // mkdtemp makes the name and the directory in one step, so no other process
  // can take the name in between.
  CheckCall(mkdtemp(pattern.data()) != nullptr, "mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::WriteFile(const std::string& name, std::string_view content, int mode) const {
  const std::string full = path_ + "/" + name;
  {
    std::ofstream file(full, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) throw std::runtime_error("cannot write " + full);
  }
  // chmod, as the stream's umask-filtered mode may lack the bits asked for.
  CheckCall(chmod(full.c_str(), static_cast<mode_t>(mode)) == 0, "chmod " + full);
  return full;
}

}  // namespace tuvo::test
