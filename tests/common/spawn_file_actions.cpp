// The file actions' steps, each added through the C library and checked.
#include "tests/common/spawn_file_actions.h"

#include "tests/common/system_error.h"

namespace tuvo::test {

SpawnFileActions::SpawnFileActions() {
  CheckErrorNumber(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init");
}

SpawnFileActions::~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }

void SpawnFileActions::Open(int fd, const std::string& path, int flags, mode_t mode) {
  // glibc copies path, so the string need not outlive this call.
  CheckErrorNumber(posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, mode),
                   "posix_spawn_file_actions_addopen " + path);
}

void SpawnFileActions::Dup2(int from, int to) {
  CheckErrorNumber(posix_spawn_file_actions_adddup2(&actions_, from, to),
                   "posix_spawn_file_actions_adddup2");
}

void SpawnFileActions::Close(int fd) {
  CheckErrorNumber(posix_spawn_file_actions_addclose(&actions_, fd),
                   "posix_spawn_file_actions_addclose");
}

void SpawnFileActions::Chdir(const std::string& path) {
  // The _np call changes directory in the child only; the test process, whose
  // threads share one working directory, keeps its own.
  CheckErrorNumber(posix_spawn_file_actions_addchdir_np(&actions_, path.c_str()),
                   "posix_spawn_file_actions_addchdir_np " + path);
}

}  // namespace tuvo::test
