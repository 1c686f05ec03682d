// SpawnFileActions: a step the C library refuses throws when it is added.
#include "tests/common/spawn_file_actions.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <system_error>

namespace tuvo::test {
namespace {

TEST(SpawnFileActionsTest, AStepTheLibraryRefusesThrowsWhenItIsAdded) {
  SpawnFileActions actions;
  EXPECT_THROW(actions.Dup2(-1, 1), std::system_error);
  EXPECT_THROW(actions.Close(-1), std::system_error);
  EXPECT_THROW(actions.Open(-1, "/dev/null", O_RDONLY), std::system_error);
}

}  // namespace
}  // namespace tuvo::test
