// CleanPath and LookPath: lexical cleaning, and the first executable on PATH,
// with relative directories refused.
#include "cli/lookpath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/common/temp_dir.h"

namespace tuvo::cli {
namespace {

TEST(CleanPathTest, ResolvesElementsLexically) {
  // A ".." removes the element before it only while one is left beyond the leading ".." elements:
  // in "a/../.." the first drops "a", the second finds nothing and stays, giving "..". In
  // "../a/../b" the leading ".." is counted, so the later one removes just "a". A rooted path
  // drops a surplus ".." instead.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {".", "."},
      {"./run", "run"},
      {"./", "."},
      {"a//b///c", "a/b/c"},
      {"/a/./b/", "/a/b"},
      {"//", "/"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/usr/bin/../lib", "/usr/lib"},
      {"a/..", "."},
      {"a/b/..", "a"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"../a/../b", "../b"},
      {"a/b/../../c", "c"},
      {"..a/.b/...", "..a/.b/..."},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(CleanPath(input), expected) << input;
}

// A scratch tree of search directories; the test runs inside its root.
class LookPathTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    old_cwd_ = std::filesystem::current_path();
    // A directory normally has execute bits too, so "both" checks that the search skips one/both
    // and goes on to the file two/both.
    std::filesystem::create_directories(root_ + "/one/both");
    std::filesystem::create_directories(root_ + "/two");
    Write("one/tool", 0755);
    // Without any execute bit even root is refused, so the result does not depend on who runs the
    // test.
    Write("one/plain", 0644);
    Write("two/plain", 0755);
    Write("two/both", 0755);
    std::filesystem::create_symlink(root_ + "/one/tool", root_ + "/one/link");
    // The link exists but its target does not; stat follows it and fails, so the name counts as
    // not found.
    std::filesystem::create_symlink(root_ + "/missing", root_ + "/one/dangling");
    Write("run", 0755);
    // Relative search elements now resolve against the scratch root, where "run" lies. The old
    // directory had to be saved before this.
    std::filesystem::current_path(root_);
  }
  // Runs before the fixture's members are destroyed, so the process has left the scratch tree when
  // dir_ goes.
  void TearDown() override { std::filesystem::current_path(old_cwd_); }
  void Write(const std::string& name, int mode) {
    // The temporary stream closes at the end of this statement, so the content is written before
    // the mode is set.
    std::ofstream(root_ + "/" + name) << "#!/bin/sh\n";
    // chmod sets the exact mode, whatever the umask took away at creation.
    ASSERT_EQ(chmod((root_ + "/" + name).c_str(), static_cast<mode_t>(mode)), 0);
  }

  test::TempDir dir_{"lookpath"};
  std::string root_;
  std::filesystem::path old_cwd_;
};

TEST_F(LookPathTest, AcceptsTheFirstExecutableNonDirectory) {
  const std::string one = root_ + "/one";
  const std::string two = root_ + "/two";
  const std::string not_found = ": executable file not found in $PATH";
  const std::string relative = ": cannot run executable found relative to current directory";
  struct Case {
    std::string name;
    std::string path_list;
    std::string expected;  // the path found, or the error text
  };
  // With one + "//../one/", ".." cancels the first "one" and the empty elements vanish, leaving
  // one + "/tool". In the last case the search ends at one, so the relative "." after it is never
  // reached.
  const Case cases[] = {
      {"tool", "", "exec: \"tool\"" + not_found},
      {"tool", one, one + "/tool"},
      {"tool", "/nonexistent:" + one, one + "/tool"},
      {"tool", one + "//../one/", one + "/tool"},
      {"plain", one + ":" + two, two + "/plain"},
      {"both", one + ":" + two, two + "/both"},
      {"link", one, one + "/link"},
      {"dangling", one + ":" + two, "exec: \"dangling\"" + not_found},
      {"tool", two, "exec: \"tool\"" + not_found},
      {"no\"such\n", one, "exec: \"no\\\"such\\n\"" + not_found},
      // Relative directories: ".", an empty element, a trailing ":" and a plain
      // relative name are refused even when a later directory has the name.
      {"run", ".:" + one, "exec: \"run\"" + relative},
      {"run", ":" + one, "exec: \"run\"" + relative},
      {"run", "/nonexistent:", "exec: \"run\"" + relative},
      {"tool", "one:" + one, "exec: \"tool\"" + relative},
      {"tool", "/nonexistent:" + one + ":.", one + "/tool"},
  };
  for (const Case& c : cases) {
    const util::Result<std::string> found = LookPath(c.name, c.path_list);
    // Path and error text share one string, so an unexpected error shows its message in the failed
    // comparison.
    const std::string got = found.ok() ? found.value() : found.error().message();
    EXPECT_EQ(got, c.expected) << c.name << " on " << c.path_list;
  }
}

}  // namespace
}  // namespace tuvo::cli
