// Running the built program for the end-to-end tests, and reading its output.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_certificates.h"

#ifndef TUVO_BINARY
#error "TUVO_BINARY must name the built program"
#endif

namespace tuvo::e2e {
namespace {

// The words of TUVO_E2E_WRAPPER, split at blanks; none when it is unset.
std::vector<std::string> WrapperWords() {
  const char* wrapper = std::getenv("TUVO_E2E_WRAPPER");
  std::vector<std::string> words;
  // A null pointer must not reach the stream's string. Extraction skips runs of blanks and knows
  // no quotes, so a wrapper word cannot contain a blank.
  std::istringstream in(wrapper != nullptr ? wrapper : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The part of kGithubToken that no output of a run may hold: enough to tell a
// leak, even a partial one, from anything else.
constexpr std::string_view kTokenCore = kGithubToken.substr(8, 11);

// Fails the test when the run uses another token or lets the token out.
void AuditToken(const Invocation& invocation, const Outcome& outcome) {
  for (const std::string& entry : invocation.env) {
    // The name and its equals sign take 13 characters, so an entry of that size is an empty token
    // and is let through.
    if (!entry.starts_with("GITHUB_TOKEN=") || entry.size() == 13) continue;
    if (entry.find(kGithubToken) == std::string::npos) {
      ADD_FAILURE() << "a run of the comment step with a token other than kGithubToken: " << entry;
    }
  }
  if (outcome.out.find(kTokenCore) != std::string::npos) {
    ADD_FAILURE() << "the token shows on standard output:\n" << outcome.out;
  }
  if (outcome.err.find(kTokenCore) != std::string::npos) {
    ADD_FAILURE() << "the token shows on standard error:\n" << outcome.err;
  }
}

}  // namespace

std::string BinaryPath() { return TUVO_BINARY; }

std::vector<std::string> BaseEnv() { return {"PATH=/usr/bin:/bin", "TZ=UTC", "LC_ALL=C"}; }

Outcome Run(const Invocation& invocation) {
  Invocation started = invocation;
  if (started.program.empty()) started.program = BinaryPath();
  std::vector<std::string> wrapper = WrapperWords();
  if (!wrapper.empty()) {
    // Only the wrapper is looked up on PATH; the program is started by its path.
    started.args.insert(started.args.begin(), started.program);
    // Both inserts go to the front, so the wrapper's options must come second to end up before the
    // program. With "valgrind --error-exitcode=99" and args {"--help"}, args become
    // --error-exitcode=99, the program's path, --help.
    started.args.insert(started.args.begin(), wrapper.begin() + 1, wrapper.end());
    started.program = wrapper.front();
  }
  const Outcome outcome = test::RunChild(started);
  AuditToken(invocation, outcome);
  return outcome;
}

std::vector<std::string> PullRequestEnv(const std::string& api_url) {
  std::vector<std::string> env = BaseEnv();
  env.push_back("GITHUB_TOKEN=" + std::string(kGithubToken));
  env.push_back("DRAVIK_PROJECT_USERNAME=octo-org");
  env.push_back("DRAVIK_PROJECT_REPONAME=evals");
  env.push_back("DRAVIK_PULL_REQUEST=https://github.com/octo-org/evals/pull/42");
  env.push_back("GITHUB_API_URL=" + api_url);
  env.push_back("SSL_CERT_FILE=" + test::TestCertificates::Get().ca_file);
  return env;
}

std::vector<std::string> With(std::vector<std::string> env, const std::string& name,
                              std::optional<std::string> value) {
  // The equals sign in the prefix spares longer names: removing PATH leaves PATH_X alone.
  // Duplicates go as well. An empty value, unlike none, still leaves an entry "NAME=".
  std::erase_if(env, [&name](const std::string& entry) { return entry.starts_with(name + "="); });
  if (value) env.push_back(name + "=" + *value);
  return env;
}

Invocation CustomInvocation(const std::vector<std::string>& command, const std::string& location,
                            std::vector<std::string> env, const std::string& cwd) {
  Invocation invocation;
  // The "--" ends the program's own options, so flags in command, even --help, are left to the
  // evaluation command.
  invocation.args = {"--result-location", location, "custom", "--"};
  invocation.args.insert(invocation.args.end(), command.begin(), command.end());
  invocation.env = std::move(env);
  invocation.cwd = cwd;
  invocation.timeout_seconds = 30;
  return invocation;
}

Outcome RunCustom(const std::vector<std::string>& command, const std::string& location,
                  std::vector<std::string> env, const std::string& cwd) {
  return Run(CustomInvocation(command, location, std::move(env), cwd));
}

Outcome RunWithSummary(std::vector<std::string> env, const std::string& summary,
                       std::vector<std::string> command) {
  // Has to live until the run is over, since the program gets only the path of the file in it.
  test::TempDir dir;
  Outcome outcome = RunCustom(command, dir.WriteFile("summary", summary), std::move(env));
  // EXPECT, as ASSERT does not compile in a function that returns a value.
  EXPECT_FALSE(outcome.timed_out);
  return outcome;
}

std::vector<Outcome> RunAtOnce(const std::vector<std::string>& env,
                               const std::vector<std::string>& summaries) {
  return AtOnce(static_cast<int>(summaries.size()), [&env, &summaries](int i) {
    return RunWithSummary(env, summaries[static_cast<std::size_t>(i)]);
  });
}

test::Handler Answering(test::Reply get, test::Reply post) {
  // The handler owns both replies and returns a copy for each request, so it can answer repeatedly
  // and outlive the arguments.
  return [get = std::move(get), post = std::move(post)](const test::RecordedRequest& request) {
    return request.method == "GET" ? get : post;
  };
}

std::string Fatal(const std::string& message) { return "tuvo-eval: error: " + message + "\n"; }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Skips the inserted text; otherwise replacing a by aa would find its own output and never
    // end. from must not be empty, as an empty string is found at every position.
    at += to.size();
  }
  return text;
}

std::vector<std::string> Lines(std::string_view text) {
  const std::vector<std::string_view> lines = test::TextLines(text);
  return std::vector<std::string>(lines.begin(), lines.end());
}

std::string Escaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

std::optional<LogRecord> ParseLogLine(std::string_view line) {
  LogRecord record = LogRecord::parse(line, nullptr, /*allow_exceptions=*/false);
  // A failed parse gives a discarded value, which is no object. contains must come before the
  // indexing, which would add a null msg to the record.
  if (record.is_object() && record.contains("msg") && record["msg"].is_string()) return record;
  // Broken by other output, cut off, or without its message.
  if (line.starts_with("{\"time\":")) ADD_FAILURE() << "a broken log line: " << line;
  return std::nullopt;
}

std::vector<LogRecord> LogRecords(std::string_view text) {
  std::vector<LogRecord> records;
  for (const std::string& line : Lines(text)) {
    if (std::optional<LogRecord> record = ParseLogLine(line)) records.push_back(std::move(*record));
  }
  return records;
}

std::vector<LogRecord> LogRecords(std::string_view text, std::string_view msg) {
  std::vector<LogRecord> records = LogRecords(text);
  std::erase_if(records, [msg](const LogRecord& record) {
    // ParseLogLine lets only records with a string msg through, so neither the lookup nor get_ref
    // can fail.
    return record["msg"].get_ref<const std::string&>() != msg;
  });
  return records;
}

std::vector<std::string> LogMessages(std::string_view text) {
  std::vector<std::string> messages;
  for (const LogRecord& record : LogRecords(text)) {
    messages.push_back(record["msg"].get<std::string>());
  }
  return messages;
}

std::optional<std::string> LogValue(std::string_view text, std::string_view msg,
                                    std::string_view key) {
  const std::vector<LogRecord> records = LogRecords(text, msg);
  if (records.empty()) return std::nullopt;
  // Only the first match counts: if it lacks key, a later record that has it is not tried.
  const auto value = records.front().find(key);
  if (value == records.front().end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::vector<std::pair<std::string, std::string>> LogAttributes(const LogRecord& record) {
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const auto& [key, value] : record.items()) {
    if (key == "time" || key == "level") continue;
    // dump alone would put quotes round a string; this way the string "3" and the number 3 both
    // come out as 3.
    attributes.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
  }
  return attributes;
}

std::vector<std::string> Keys(const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : attributes) keys.push_back(key);
  return keys;
}

}  // namespace tuvo::e2e
