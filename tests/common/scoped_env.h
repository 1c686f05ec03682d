#pragma once

// An environment variable set or unset for a scope and put back after it.
#include <optional>
#include <string>

namespace tuvo::test {

// Sets or unsets one variable of the test process's environment and, when it
// goes, puts back the value the variable had, or unsets it if it had none.
class ScopedEnv {
 public:
  // Sets name to value, or unsets it when value is none.
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace tuvo::test
