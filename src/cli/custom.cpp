// The `custom` command's run: settings checked first, the evaluation run as a
// child with its signals relayed, then its summary posted as a comment.
#include "cli/custom.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/lookpath.h"
#include "cli/process.h"
#include "cli/signal_relay.h"
#include "cli/step_summary.h"
#include "cli/summary.h"
#include "clients/publisher.h"
#include "clients/settings.h"
#include "logging/logger.h"
#include "util/env.h"
#include "util/text.h"

namespace tuvo::cli {
namespace {

// The path to start for the program name: searched on PATH when it has no "/".
util::Result<std::string> ResolveProgram(const std::string& name) {
  if (name.empty()) return util::Error("exec: no command");
  if (name.find('/') != std::string::npos) return name;
  const char* path_list = std::getenv("PATH");
  return LookPath(name, path_list != nullptr ? path_list : "");
}

// How the evaluation command ended.
struct CommandEnd {
  util::Status status;  // why it failed, if it did
  // The command ran and status is its own failure: an exit status other than
  // 0 or a signal.
  bool ran = false;
};

// Runs cmd as a child process to its end.
CommandEnd RunCommand(const std::vector<std::string>& cmd) {
  util::Result<std::string> path = ResolveProgram(cmd.front());
  if (!path.ok()) return {path.error()};
  // Stop signals reaching this program while the child runs go on to the
  // child, so that stopping a CI job stops the evaluation too.
  SignalRelay relay;
  if (!relay.status().ok()) return {relay.status()};
  util::Result<pid_t> pid = SpawnChild(path.value(), cmd, relay.caller_mask());
  if (!pid.ok()) return {pid.error()};
  const util::Status relayed = relay.Relay(pid.value());
  // The child is reaped only once the relay is off, so no signal can go to
  // another process that has taken its id.
  const util::Status ended = AwaitChildEnd(pid.value());
  const util::Status restored = relay.Restore();
  util::Status failure = WaitChild(pid.value());
  for (const util::Status* status : {&relayed, &ended, &restored}) {
    if (!status->ok()) return {*status};
  }
  return {failure, true};
}

// Appends summary to GitHub Actions' step summary when the settings ask for it
// and GITHUB_STEP_SUMMARY names a file. A failed write is a WARN line, and the
// run goes on as it would without the setting.
void WriteStepSummary(std::string_view summary, const clients::Settings& settings) {
  if (!settings.step_summary) return;
  const std::string_view path = util::Env("GITHUB_STEP_SUMMARY");
  if (path.empty()) return;
  if (const util::Status written = AppendStepSummary(std::string(path), summary); !written.ok()) {
    logging::Warn("failed writing the step summary", {{"error", written.error().message()}});
  }
}

// Posts the summary at location when it holds anything, after appending it to
// the step summary when that is asked for; a summary that cannot be read is
// logged and is no error.
util::Status PostSummary(const std::string& location, const clients::Settings& settings) {
  util::Result<std::string> summary = ReadWholeFile(location);
  if (!summary.ok()) {
    logging::Info(
        "failed reading contents from artifacts file location provided at --result-location",
        {{"error", summary.error().message()}});
    return util::OkStatus();
  }
  if (summary.value().empty()) return util::OkStatus();
  // Written first, so that a comment that fails leaves the step summary written.
  WriteStepSummary(summary.value(), settings);
  return clients::CommentOnGithubPR(summary.value(), settings);
}

}  // namespace

util::Status CustomCLI::Run(const Globals& globals) const {
  if (CMD.empty()) return util::Error("no command specified");
  // Checked before the evaluation runs, so that a mistyped setting fails at
  // once rather than after a long evaluation.
  const util::Result<clients::Settings> settings = clients::ReadSettings();
  if (!settings.ok()) return settings.error();
  logging::Info("executing...", {{"command", util::Join(CMD, " ")}});
  const CommandEnd end = RunCommand(CMD);
  if (end.status.ok()) {
    util::Status posted = PostSummary(globals.ResultLocation, settings.value());
    if (posted.ok() || settings.value().failure_mode != clients::FailureMode::kWarn) return posted;
    // The evaluation's own result decides the run.
    clients::LogCommentFailure(posted.error());
    return util::OkStatus();
  }

  const util::Error failure("failed running command: " + end.status.error().message());
  if (end.ran && settings.value().comment_on_failure) {
    // The evaluation's failure stays the run's one error.
    if (util::Status posted = PostSummary(globals.ResultLocation, settings.value()); !posted.ok()) {
      clients::LogCommentFailure(posted.error());
    }
  }
  return failure;
}

}  // namespace tuvo::cli
