#include "cli/custom.h"

#include <cstdlib>

#include "cli/cli.h"
#include "cli/lookpath.h"
#include "cli/process.h"
#include "cli/signal_relay.h"
#include "cli/summary.h"
#include "clients/publisher.h"
#include "logging/logger.h"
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

// Runs cmd as a child process to its end; why it failed, if it did.
util::Status RunCommand(const std::vector<std::string>& cmd) {
  util::Result<std::string> path = ResolveProgram(cmd.front());
  if (!path.ok()) return path.error();
  // Stop signals reaching this program while the child runs go on to the
  // child, so that stopping a CI job stops the evaluation too.
  SignalRelay relay;
  if (!relay.status().ok()) return relay.status();
  util::Result<pid_t> pid = SpawnChild(path.value(), cmd, relay.caller_mask());
  if (!pid.ok()) return pid.error();
  const util::Status relayed = relay.Relay(pid.value());
  // The child is reaped only once the relay is off, so no signal can go to
  // another process that has taken its id.
  const util::Status ended = AwaitChildEnd(pid.value());
  const util::Status restored = relay.Restore();
  util::Status failure = WaitChild(pid.value());
  for (const util::Status* status : {&relayed, &ended, &restored}) {
    if (!status->ok()) return *status;
  }
  return failure;
}

}  // namespace

util::Status CustomCLI::Run(const Globals& globals) const {
  if (CMD.empty()) return util::Error("no command specified");
  logging::Info("executing...", {{"command", util::Join(CMD, " ")}});
  if (util::Status failure = RunCommand(CMD); !failure.ok()) {
    return util::Error("failed running command: " + failure.error().message());
  }
  util::Result<std::string> summary = ReadWholeFile(globals.ResultLocation);
  if (!summary.ok()) {
    logging::Info(
        "failed reading contents from artifacts file location provided at --result-location",
        {{"error", summary.error().message()}});
    return util::OkStatus();
  }
  if (summary.value().empty()) return util::OkStatus();
  return clients::CommentOnGithubPR(summary.value());
}

}  // namespace tuvo::cli
