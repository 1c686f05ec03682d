#pragma once

// posix_spawn's file actions, owned, with each step checked as it is added.
#include <spawn.h>
#include <sys/types.h>

#include <string>

namespace tuvo::test {

// A posix_spawn_file_actions_t owned for its lifetime: each step is checked
// when it is added, so a child never starts with a step silently missing.
// Every method throws std::system_error when the C library refuses the step.
class SpawnFileActions {
 public:
  SpawnFileActions();
  ~SpawnFileActions();
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  // In the child, opens path with flags and mode as descriptor fd.
  void Open(int fd, const std::string& path, int flags, mode_t mode = 0);
  // In the child, makes to a copy of from (without FD_CLOEXEC).
  void Dup2(int from, int to);
  // In the child, closes fd.
  void Close(int fd);
  // In the child, changes the working directory to path.
  void Chdir(const std::string& path);

  // The actions, for posix_spawn.
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace tuvo::test
