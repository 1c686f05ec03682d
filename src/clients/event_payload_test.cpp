// ReadEventPayload and PayloadKindOf: each kind's members among decoys, the
// refusals and their reasons, the kinds of file, and nesting of any depth.
#include "clients/event_payload.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tests/common/out_of_memory.h"
#include "tests/common/temp_dir.h"

namespace tuvo::clients {
namespace {

// Repeats the reader's own kMaxPayloadBytes, which lies in an unnamed namespace and cannot be
// named here. The two must change together, along with the "26214400 bytes" texts expected below.
constexpr std::size_t kLimit = 26214400;

// A payload of a kind, and the outcome of reading it as Outcome writes it.
struct PayloadCase {
  // The label that SCOPED_TRACE adds to a failure, so that a failing row of a long table can be
  // told from its neighbours.
  const char* name;
  PayloadKind kind;
  // A std::string rather than a literal pointer, since some rows are built by joining a raw string
  // with generated bytes.
  std::string content;
  // Compared whole, so a row pins both the number and the head, or the full wording of the reason.
  std::string expected;
};

// GoogleTest builds a new fixture object for each test, so files written under temp_ by one test
// are not shared through it with the next.
class ReadEventPayloadTest : public testing::Test {
 protected:
  // Writes each run's text its count of times into the file name, a piece at
  // a time, so that a test of a big file holds no text of that size.
  std::string WriteRuns(const std::string& name,
                        std::initializer_list<std::pair<std::string_view, std::size_t>> runs) {
    const std::string path = temp_.path() + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const auto& [text, count] : runs) {
      std::string piece;
      // The piece holds at most 4096 copies of the text. A count of 10000 is written as 4096, 4096
      // and 1808 copies, the last time from the front of the same piece.
      for (std::size_t i = 0; i < std::min<std::size_t>(count, 4096); ++i) piece += text;
      for (std::size_t left = count; left > 0;) {
        const std::size_t times = std::min<std::size_t>(left, 4096);
        // Never runs past the piece: left starts at count and only falls, so times is at most
        // min(count, 4096), the number of copies the piece holds.
        file.write(piece.data(), static_cast<std::streamsize>(times * text.size()));
        left -= times;
      }
    }
    // Closed before the check, because closing flushes the last buffered bytes and a failure there
    // sets the stream's fail state. Checked earlier, a short file could pass for a whole one and
    // mislead the size tests.
    file.close();
    EXPECT_TRUE(file) << "cannot write " << path;
    return path;
  }

  // The outcome as one text: "number head" with "-" for none, or "error: reason".
  static std::string Outcome(const util::Result<PayloadPullRequest>& read) {
    // An error is told apart by its prefix. A number without a head reads "5 -", a head without a
    // number "- abc", and a payload that names nothing "- -".
    if (!read.ok()) return "error: " + read.error().message();
    const PayloadPullRequest& pull = read.value();
    return (pull.number ? std::to_string(*pull.number) : "-") + " " + pull.head.value_or("-");
  }

  // Reads each case's content as its kind and checks its outcome.
  void ExpectOutcomes(std::span<const PayloadCase> cases) {
    for (const PayloadCase& test : cases) {
      SCOPED_TRACE(test.name);
      EXPECT_EQ(Read(test.content, test.kind), test.expected);
    }
  }

  std::string Read(std::string_view content, PayloadKind kind) {
    // The cases of a table reuse the one file name. That works because a read is finished, and its
    // outcome turned into text, before the next case writes.
    return Outcome(ReadEventPayload(temp_.WriteFile("event.json", content), kind));
  }

  test::TempDir temp_{"event-payload"};
};

// Covers which members are kept and which of several wins. The decoys check that a name counts
// only at its own path: head.repo is a container not followed, so its sha is passed over by depth
// alone, and once it closes the next "sha" is again looked up as a member of head.
TEST_F(ReadEventPayloadTest, KeepsTheMembersOfItsKindAmongDecoys) {
  // A pull_request payload as GitHub writes it, cut down, with decoys at every
  // level: its own top-level number, numbers and shas in head.repo and base,
  // and the merge commit.
  const std::string pull_request = R"({
    "action": "synchronize",
    "number": 99,
    "pull_request": {
      "url": "https://api.github.com/repos/octo-org/evals/pulls/42",
      "id": 1,
      "head": {"label": "octo:feature", "ref": "feature",
               "repo": {"id": 7, "number": 5, "sha": "repo-sha"},
               "sha": "e83c5163316f89bfbde7d9ab23ca2e25604af290",
               "user": {"login": "octo", "number": 6}},
      "base": {"ref": "main", "sha": "base-sha", "number": 3},
      "merge_commit_sha": "merge-sha",
      "body": "\"number\": 1, \"sha\": \"body-sha\"",
      "number": 42,
      "commits": 3
    },
    "repository": {"full_name": "octo-org/evals", "number": 8}
  })";
  // The items give 12, then 9, then 30: 12 is kept first, 9 replaces it as lower, and 30 changes
  // nothing. The numbers 2, 1 and 3 are lower still but sit in an item's head or base, which are
  // not followed. The second item also has its number after such a nested object.
  const std::string workflow_run = R"({
    "action": "completed",
    "workflow_run": {
      "id": 30433642, "run_number": 1,
      "pull_requests": [
        {"number": 12, "head": {"ref": "a", "sha": "item-sha", "number": 2}, "base": {"number": 1}},
        {"id": 5, "head": {"number": 3}, "number": 9},
        {"number": 30}
      ],
      "head_commit": {"id": "commit-id"},
      "head_sha": "acb5820ced9479c074f688cc328bf03f341a511d"
    }
  })";
  // In the repeated pull_request the second key clears number and head at once, so "old" is not
  // paired with 2. In the repeated pull_requests the bad "x" of the first list is forgotten the
  // same way. List items such as 7, null or a nested list are not objects with a number, and
  // {"id": 1} closes with no number seen, so none of them counts as bad.
  const PayloadCase cases[] = {
      {"pull_request.number and .head.sha, not the decoys", PayloadKind::kPullRequest, pull_request,
       "42 e83c5163316f89bfbde7d9ab23ca2e25604af290"},
      {"head before number, keys spelled with escapes", PayloadKind::kPullRequest,
       R"({"pull\u005frequest": {"head": {"sha": "abc"}, "n\u0075mber": 7}})", "7 abc"},
      {"the highest pull-request number", PayloadKind::kPullRequest,
       R"({"pull_request": {"number": 2147483647}})", "2147483647 -"},
      {"a repeated pull_request: the last one, whole", PayloadKind::kPullRequest,
       R"({"pull_request": {"number": 1, "head": {"sha": "old"}}, "pull_request": {"number": 2}})",
       "2 -"},
      {"repeated members: the last ones, over a bad one", PayloadKind::kPullRequest,
       R"({"pull_request": {"number": "x", "head": {"sha": "a"}, "number": 3,
                            "head": {"sha": "b", "sha": "c"}}})",
       "3 c"},
      {"a head that is no string", PayloadKind::kPullRequest,
       R"({"pull_request": {"number": 5, "head": {"sha": 12}}})", "5 -"},
      {"a head object that is a string", PayloadKind::kPullRequest,
       R"({"pull_request": {"number": 5, "head": "abc"}})", "5 -"},
      {"only the top-level number", PayloadKind::kPullRequest, R"({"number": 5, "sha": "a"})",
       "- -"},
      {"a pull_request that is no object", PayloadKind::kPullRequest,
       R"({"pull_request": [{"number": 5, "head": {"sha": "a"}}]})", "- -"},
      {"an issue_comment on a pull request", PayloadKind::kIssueComment,
       R"({"action": "created",
           "issue": {"number": 17, "user": {"number": 3},
                     "pull_request": {"url": "https://x/pulls/17", "number": 99}},
           "comment": {"id": 1, "number": 4}, "pull_request": {"number": 5}})",
       "17 -"},
      {"issue.pull_request after issue.number", PayloadKind::kIssueComment,
       R"({"issue": {"number": 18, "pull_request": {}}})", "18 -"},
      {"an issue_comment on a plain issue: its number unchecked", PayloadKind::kIssueComment,
       R"({"issue": {"number": "not checked"}})", "- -"},
      {"issue.pull_request null", PayloadKind::kIssueComment,
       R"({"issue": {"number": 19, "pull_request": null}})", "- -"},
      {"a repeated issue.pull_request, the last null", PayloadKind::kIssueComment,
       R"({"issue": {"pull_request": {}, "number": 20, "pull_request": null}})", "- -"},
      {"workflow_run: the lowest item number, not the items' decoys", PayloadKind::kWorkflowRun,
       workflow_run, "9 acb5820ced9479c074f688cc328bf03f341a511d"},
      {"workflow_run with no pull request", PayloadKind::kWorkflowRun,
       R"({"workflow_run": {"pull_requests": [], "head_sha": "abc"}})", "- abc"},
      {"items without a number", PayloadKind::kWorkflowRun,
       R"({"workflow_run": {"pull_requests": [7, null, [{"number": 3}], {"id": 1}],
                            "head_sha": null}})",
       "- -"},
      {"a repeated pull_requests: the last list", PayloadKind::kWorkflowRun,
       R"({"workflow_run": {"pull_requests": [{"number": 1}, {"number": "x"}],
                            "pull_requests": [{"number": 4}]}})",
       "4 -"},
      {"another kind's members", PayloadKind::kWorkflowRun,
       R"({"pull_request": {"number": 5, "head": {"sha": "a"}},
           "issue": {"number": 6, "pull_request": {}}})",
       "- -"},
  };
  ExpectOutcomes(cases);
}

// Bad numbers are reported only by Outcome, after the parse has reached the end, while broken JSON
// stops the parse itself. A file with both faults, such as the truncated one with number 0,
// therefore gives the parse error.
TEST_F(ReadEventPayloadTest, RefusesBadNumbersAndBadJsonWithTheReason) {
  const std::string bad_pull = "error: pull_request.number is not a pull-request number";
  std::string e_acute_60;
  // The open string's token is its quote, 120 bytes of 60 characters and "x", 122 bytes in all.
  // Keeping the last 40 would start at index 82, the second byte of a character, so the cut moves
  // on to 83. What is left is 39 bytes: 19 whole characters and the "x".
  for (int i = 0; i < 60; ++i) e_acute_60 += "\xC3\xA9";  // U+00E9, two bytes
  const std::string e_acute_19 = e_acute_60.substr(0, 19 * 2);
  // The bad numbers arrive by different parser events: -42 as an integer, 2147483648 as an
  // unsigned one, 42.0 and 2^64 as floats, and the object as an opened container. "[[[" is refused
  // at its first bracket, before its missing end matters. 1e400 fails although its member is
  // ignored, since the parser converts it before the handler can skip it. The wording after
  // "error: " is nlohmann/json's own in the syntax and overflow rows, so a library that rewords
  // its messages changes these texts.
  const PayloadCase cases[] = {
      {"a string", PayloadKind::kPullRequest, R"({"pull_request": {"number": "42"}})", bad_pull},
      {"a float", PayloadKind::kPullRequest, R"({"pull_request": {"number": 42.0}})", bad_pull},
      {"zero", PayloadKind::kPullRequest, R"({"pull_request": {"number": 0}})", bad_pull},
      {"negative", PayloadKind::kPullRequest, R"({"pull_request": {"number": -42}})", bad_pull},
      {"past 32 bits", PayloadKind::kPullRequest, R"({"pull_request": {"number": 2147483648}})",
       bad_pull},
      {"past 64 bits", PayloadKind::kPullRequest,
       R"({"pull_request": {"number": 18446744073709551616}})", bad_pull},
      {"null", PayloadKind::kPullRequest, R"({"pull_request": {"number": null}})", bad_pull},
      {"an object", PayloadKind::kPullRequest, R"({"pull_request": {"number": {"n": 1}}})",
       bad_pull},
      {"issue.number of a pull request", PayloadKind::kIssueComment,
       R"({"issue": {"pull_request": {}, "number": 0}})",
       "error: issue.number is not a pull-request number"},
      {"one item's number among good ones", PayloadKind::kWorkflowRun,
       R"({"workflow_run": {"pull_requests": [{"number": 3}, {"number": "4"}]}})",
       "error: workflow_run.pull_requests[].number is not a pull-request number"},
      {"a top-level array", PayloadKind::kPullRequest, R"([{"pull_request": {"number": 1}}])",
       "error: not a JSON object"},
      {"a top-level string", PayloadKind::kIssueComment, R"("issue")", "error: not a JSON object"},
      {"a top-level array left open", PayloadKind::kWorkflowRun, "[[[", "error: not a JSON object"},
      {"an empty file", PayloadKind::kPullRequest, "",
       "error: parse error at line 1, column 1: syntax error while parsing value - unexpected end "
       "of input; expected '[', '{', or a literal"},
      {"a truncated file, even with a bad number", PayloadKind::kPullRequest,
       "{\n  \"pull_request\": {\"number\": 0,\n",
       "error: parse error at line 3, column 1: syntax error while parsing object key - "
       "unexpected end of input; expected string literal"},
      {"trailing garbage", PayloadKind::kPullRequest, R"({"pull_request": {"number": 1}} x)",
       "error: parse error at line 1, column 33: syntax error while parsing value - invalid "
       "literal; last read: '1}} x'; expected end of input"},
      {"two documents", PayloadKind::kPullRequest, R"({"pull_request": {"number": 1}} {})",
       "error: parse error at line 1, column 33: syntax error while parsing value - unexpected "
       "'{'; expected end of input"},
      {"bad UTF-8 in an ignored member", PayloadKind::kPullRequest,
       "{\"pull_request\": {\"body\": \"\xC0\xAF\", \"number\": 1}}",
       "error: parse error at line 1, column 28: syntax error while parsing value - invalid "
       "string: ill-formed UTF-8 byte; last read: '\"\xC0'"},
      {"a number too large for a double", PayloadKind::kPullRequest,
       R"({"pull_request": {"body": 1e400, "number": 1}})",
       "error: number overflow parsing '1e400'"},
      {"a string left open: the quote cut to its end, on a character", PayloadKind::kPullRequest,
       R"({"pull_request": {"number": 1, "body": ")" + e_acute_60 + "x",
       "error: parse error at line 1, column 162: syntax error while parsing value - invalid "
       "string: missing closing quote; last read: '..." +
           e_acute_19 + "x'"},
      {"a long number too large for a double", PayloadKind::kPullRequest,
       R"({"pull_request": {"number": 1)" + std::string(400, '0') + "}}",
       "error: number overflow parsing '..." + std::string(40, '0') + "'"},
  };
  ExpectOutcomes(cases);
}

TEST_F(ReadEventPayloadTest, RefusesWhatIsNoRegularFileWithinTheLimit) {
  const std::string sparse = temp_.WriteFile("sparse", "");
  // Extending an empty file sets its size without writing 25 MiB of data. The size alone is
  // enough, as the refusal comes from fstat before any byte is read.
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{kLimit} + 1), 0);
  const std::string prefix = R"({"pull_request": {"number": 5, "body": ")";
  const std::string suffix = "\"}}";
  // Makes the file exactly kLimit bytes long: the prefix is 40 bytes and the suffix 3, which
  // leaves 26214357 for the "x" run.
  const std::size_t padding = kLimit - prefix.size() - suffix.size();
  // The file at the limit takes the reader to its total of 26214400 bytes, where it asks for the
  // size again instead of reading on. The size is not above the limit, so that is a plain end. The
  // file past the limit differs by one trailing space, which JSON allows, so only its size can get
  // it refused.
  const std::string at_limit = WriteRuns("at-limit", {{prefix, 1}, {"x", padding}, {suffix, 1}});
  const std::string past_limit =
      WriteRuns("past-limit", {{prefix, 1}, {"x", padding}, {suffix, 1}, {" ", 1}});
  // /proc/self/mem passes the checks for a regular file and for size, and then its first read
  // fails. To the parser that looks like an empty input, so the row also checks that the read
  // error is reported ahead of the parse error.
  const std::pair<std::string, std::string> cases[] = {
      {temp_.path() + "/missing", "error: no such file or directory"},
      {"", "error: no such file or directory"},
      {temp_.path(), "error: not a regular file"},
      {"/dev/null", "error: not a regular file"},
      // procfs: a regular file whose read at offset 0, an address never mapped, fails.
      {"/proc/self/mem", "error: input/output error"},
      {sparse, "error: larger than 26214400 bytes"},
      {past_limit, "error: larger than 26214400 bytes"},
      {at_limit, "5 -"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Outcome(ReadEventPayload(path, PayloadKind::kPullRequest)), expected);
  }
}

// The reading position of this process's descriptor open on path (a canonical one), if one is.
std::optional<long long> ReadingPosition(const std::string& path) {
  // With an error_code, a descriptor that closes during the walk does not throw: read_symlink then
  // returns an empty path, which matches no file and is skipped.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string field;
    long long position = 0;
    // The first line of a fdinfo file is "pos:" and the offset. If the descriptor was closed after
    // its link was read, the extraction fails and the walk goes on.
    if (info >> field >> position && field == "pos:") return position;
  }
  // None means that no descriptor is open on the path, which is so both before the reader opens
  // the file and after it closes it.
  return std::nullopt;
}

// Needs the file to grow between the reader's first fstat and its last read. The test watches the
// reader's offset from this thread to hit that window, and skips when it cannot show that it did.
TEST_F(ReadEventPayloadTest, RefusesAFileThatGrowsPastTheLimitWhileRead) {
  // Within the limit when opened, its string left open; the bytes added while
  // it is read close it past the limit.
  const std::string prefix = R"({"pull_request": {"number": 5, "body": ")";
  // The file starts at 26214390 bytes and gains 103, ending 93 past the limit. The reader stops at
  // 26214400 and learns of the rest only from its second fstat.
  const std::size_t first_size = kLimit - 10;
  const std::string path = WriteRuns("growing", {{prefix, 1}, {"x", first_size - prefix.size()}});
  // The links in /proc/self/fd hold resolved paths, so a temporary directory reached through a
  // symbolic link would otherwise never match.
  const std::string real_path = std::filesystem::canonical(path).string();
  // The lambda refers to path, which is declared before the future and so outlives it. A future
  // from std::async waits for its thread when destroyed, so an early return from a failed
  // assertion does not leave the thread with a dangling reference.
  auto read = std::async(std::launch::async,
                         [&] { return ReadEventPayload(path, PayloadKind::kPullRequest); });
  std::optional<long long> position;
  // Spins until the offset is above zero, which proves that the opening size check is over. Bytes
  // added sooner could be refused by that check, and the one at the limit would go untested. The
  // loop also ends when the read finishes unobserved.
  while (read.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    position = ReadingPosition(real_path);
    if (position.value_or(0) > 0) break;
  }
  if (position.value_or(0) > 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Closes the open string and both objects, so the grown file is valid JSON as a whole and its
    // size is the only reason left to refuse it.
    const std::string tail = std::string(100, 'x') + "\"}}";
    EXPECT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);
    // Read after the bytes went in: a position short of the first end means
    // every read past it came after them.
    position = ReadingPosition(real_path);
  }
  const std::string outcome = Outcome(read.get());
  // An offset at or past the first end, or no open descriptor, leaves it open whether the reader
  // met the old end of the file before the new bytes came. Either outcome could then be right, so
  // the test gives no verdict.
  if (!position || *position <= 0 || *position >= static_cast<long long>(first_size)) {
    GTEST_SKIP() << "the read ended before the file grew: " << outcome;
  }
  EXPECT_EQ(outcome, "error: larger than 26214400 bytes");
}

TEST_F(ReadEventPayloadTest, RefusesAFifoWithoutWaitingForAWriter) {
  const std::string path = temp_.path() + "/fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Run on another thread so that an open that blocks can be noticed and released from here.
  auto read = std::async(std::launch::async,
                         [&] { return ReadEventPayload(path, PayloadKind::kPullRequest); });
  // The ten seconds are reached only when the open blocks; a reader that returns at once makes the
  // future ready and the wait ends early.
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // An open for writing releases an open that waits for a writer, so the
    // test fails here rather than hangs.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Waits for the released reader before the test returns, while path, which the lambda refers
    // to, still exists.
    read.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "the open of a FIFO waited for a writer";
  }
  EXPECT_EQ(Outcome(read.get()), "error: not a regular file");
}

// The bytes of address space this process has mapped, from /proc/self/status.
std::size_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string field;
  // Stays 0 when no VmSize line is found.
  std::size_t kib = 0;
  while (status >> field && field != "VmSize:") status.ignore(1 << 20, '\n');
  // The value follows its label in units of 1024 bytes, hence the multiplication below.
  status >> kib;
  return kib * 1024;
}

// Reads path with 16 MiB of address space left and exits 0 when the outcome is
// expected, printing it on standard error.
[[noreturn]] void ExitWithReadInLittleAddressSpace(const std::string& path,
                                                   const std::string& expected) {
  // RLIMIT_AS counts all the address space of the process, including what is mapped already, so
  // the 16 MiB are added to the present size rather than set as the limit.
  const rlim_t bytes = MappedBytes() + (rlim_t{16} << 20);
  // Lowers the hard limit as well, which an unprivileged process cannot raise again. This function
  // therefore belongs in a process of its own.
  const rlimit limit{bytes, bytes};
  // Exit code 2 keeps a limit that could not be set apart from a wrong outcome, which exits with
  // 1.
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  const util::Result<PayloadPullRequest> read = ReadEventPayload(path, PayloadKind::kPullRequest);
  // A read that succeeds becomes "read", which cannot equal an expected text that starts with
  // "error: ".
  const std::string outcome = read.ok() ? "read" : "error: " + read.error().message();
  std::fprintf(stderr, "%s\n", outcome.c_str());
  // Ends without destructors or exit handlers, which might allocate under the lowered limit.
  std::_Exit(outcome == expected ? 0 : 1);
}

// The string is 25165824 bytes, under the 26214400 limit, so the size check lets the file through
// and the failure comes from an allocation during the parse. ReadEventPayload must turn that
// exception into an error value instead of letting it escape.
TEST_F(ReadEventPayloadTest, MemoryRunningOutIsAnErrorValue) {
  if (!test::kNewThrowsWhenMemoryRunsOut)
    GTEST_SKIP() << "runs in the builds without AddressSanitizer";
  // nlohmann holds a string member whole, twice: 24 MiB of it needs more than 16 MiB.
  const std::string path = WriteRuns(
      "long-string", {{R"({"pull_request": {"body": ")", 1}, {"x", 24 << 20}, {R"("}})", 1}});
  // EXPECT_EXIT runs the call in a child process, so the limit does not reach the other tests. The
  // empty pattern matches any output: the exit code alone decides, and the printed outcome is
  // there to explain a failure.
  EXPECT_EXIT(ExitWithReadInLittleAddressSpace(path, "error: cannot allocate memory"),
              testing::ExitedWithCode(0), "");
}

// A handler or parser that recursed once a level would need millions of stack frames here. The
// open files check that the depth can grow, the closed ones that it comes back exactly to where it
// began.
TEST_F(ReadEventPayloadTest, NestingOfAnyDepthWithinTheLimitCostsNoStack) {
  // Each file comes close to the limit, in containers the handler does not follow.
  const std::size_t bytes = kLimit - 100;
  const std::string arrays = R"({"pull_request": {"body": )";
  const std::string objects = R"({"pull_request": )";
  const std::string open_arrays = WriteRuns("open-arrays", {{arrays, 1}, {"[", bytes}});
  const std::string open_objects =
      WriteRuns("open-objects", {{objects, 1}, {R"({"a":)", bytes / 5}});
  // The handler's count of skipped levels rises to 13107150 and must fall back to 0. Only then is
  // the "number" that follows taken as pull_request.number; one level too many or too few would
  // lose it.
  const std::string closed_arrays =
      WriteRuns("closed-arrays",
                {{arrays, 1}, {"[", bytes / 2}, {"]", bytes / 2}, {R"(, "number": 7}})", 1}});
  // A level takes six bytes, five to open and one to close, hence the division by 6. The innermost
  // "{}" is the value that the last "a" still needs.
  const std::string closed_objects = WriteRuns("closed-objects", {{arrays, 1},
                                                                  {R"({"a":)", bytes / 6},
                                                                  {"{}", 1},
                                                                  {"}", bytes / 6},
                                                                  {R"(, "number": 8}})", 1}});
  const std::string end_of_input =
      "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal";
  // The columns are one past the last byte, where the parser met the end: 26 + 26214300 + 1 for
  // the arrays. For the objects, bytes / 5 * 5 counts only whole five-byte levels, as the file
  // holds no part of one.
  const std::pair<std::string, std::string> cases[] = {
      {open_arrays, "error: parse error at line 1, column " +
                        std::to_string(arrays.size() + bytes + 1) + ": " + end_of_input},
      {open_objects, "error: parse error at line 1, column " +
                         std::to_string(objects.size() + bytes / 5 * 5 + 1) + ": " + end_of_input},
      {closed_arrays, "7 -"},
      {closed_objects, "8 -"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Outcome(ReadEventPayload(path, PayloadKind::kPullRequest)), expected);
  }
}

TEST(PayloadKindOfTest, KnowsTheEventsThatNameAPullRequest) {
  // The rows without a kind include near misses: another case, a trailing space, a longer name
  // that begins with a known one, and "issues" beside "issue_comment". They hold the lookup to
  // exact, whole-name matches.
  const std::pair<std::string_view, std::optional<PayloadKind>> cases[] = {
      {"pull_request", PayloadKind::kPullRequest},
      {"pull_request_target", PayloadKind::kPullRequest},
      {"pull_request_review", PayloadKind::kPullRequest},
      {"pull_request_review_comment", PayloadKind::kPullRequest},
      {"issue_comment", PayloadKind::kIssueComment},
      {"workflow_run", PayloadKind::kWorkflowRun},
      {"push", std::nullopt},
      {"workflow_dispatch", std::nullopt},
      {"merge_group", std::nullopt},
      {"schedule", std::nullopt},
      {"issues", std::nullopt},
      {"", std::nullopt},
      {"Pull_Request", std::nullopt},
      {"pull_request ", std::nullopt},
      {"workflow_run_completed", std::nullopt},
  };
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PayloadKindOf(name), kind);
  }
}

}  // namespace
}  // namespace tuvo::clients
