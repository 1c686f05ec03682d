#pragma once

// Reading a whole file into a string in a test.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tuvo::test {

// The whole content of the file at path, or none when it cannot be opened.
inline std::optional<std::string> FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace tuvo::test
