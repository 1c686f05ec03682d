// Error, Status and Result: asking one for what it lacks ends the process, a
// detail is found only as its own type, and system errors end in errno's text.
#include "util/error.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace tuvo::util {
namespace {

TEST(ErrorTest, AskingAnOutcomeForWhatItLacksEndsTheProcess) {
  const Status ok = OkStatus();
  const Result<int> failed = Error("boom");
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(failed.error().message(), "boom");
  // A programming fault, never an exception that a caller could swallow.
  EXPECT_DEATH(static_cast<void>(ok.error()), "internal error: Status::error\\(\\) of a success");
  EXPECT_DEATH(static_cast<void>(failed.value()), "internal error: Result holds no such");
  EXPECT_DEATH(static_cast<void>(Result<int>(7).error()), "internal error: Result holds no such");
}

struct Facts {
  int code = 0;
};

TEST(ErrorTest, ADetailIsFoundOnlyAsItsOwnTypeAndOutlivesARewording) {
  const Error plain("plain");
  EXPECT_EQ(plain.detail<Facts>(), nullptr);
  const Error detailed("first", Facts{7});
  ASSERT_NE(detailed.detail<Facts>(), nullptr);
  EXPECT_EQ(detailed.detail<Facts>()->code, 7);
  // The stored type has to match exactly: a Facts made of one int is still not an int.
  EXPECT_EQ(detailed.detail<int>(), nullptr);
  const Error reworded = detailed.Reworded("second");
  EXPECT_EQ(reworded.message(), "second");
  ASSERT_NE(reworded.detail<Facts>(), nullptr);
  EXPECT_EQ(reworded.detail<Facts>()->code, 7);
  // Reworded changes a copy, so the error it was called on keeps its text.
  EXPECT_EQ(detailed.message(), "first");
}

TEST(ErrorTest, SystemErrorsEndInTheLowerCaseDescription) {
  EXPECT_EQ(SystemError("open /x", ENOENT).message(), "open /x: no such file or directory");
  EXPECT_EQ(SystemError("read /y", EACCES).message(), "read /y: permission denied");
}

}  // namespace
}  // namespace tuvo::util
