// Setting and putting back one environment variable with setenv and unsetenv.
#include "tests/common/scoped_env.h"

#include <stdlib.h>

#include <utility>

#include "tests/common/system_error.h"

namespace tuvo::test {
namespace {

void Set(const std::string& name, const std::optional<std::string>& value) {
  // setenv copies the value, so the process keeps no pointer into our strings.
  if (value) {
    CheckCall(setenv(name.c_str(), value->c_str(), 1) == 0, "setenv " + name);
  } else {
    CheckCall(unsetenv(name.c_str()) == 0, "unsetenv " + name);
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = getenv(name_.c_str())) saved_ = old;
  Set(name_, value);
}

ScopedEnv::~ScopedEnv() {
  // A destructor must not throw; the name was accepted when it was set.
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace tuvo::test
