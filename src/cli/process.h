#pragma once

// Starting the evaluation command as a child process, waiting for it, and
// the words its end is described in.
#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "util/error.h"

namespace tuvo::cli {

// The entries of env (null-terminated, "NAME=value") with each name kept once,
// at its last value and in the order of those last occurrences; entries without
// "=" stay as they are, empty ones are dropped. The result points into env and
// ends with a null pointer.
std::vector<char*> ChildEnvironment(char* const* env);

// The description of a signal number: "killed" for 9, "signal 40" past the table.
std::string SignalDescription(int signal);

// Why a child with this wait status did not succeed ("exit status 3",
// "signal: killed", "signal: aborted (core dumped)"); none for exit status 0.
util::Status ChildFailure(int wait_status);

// Starts the program at path with argv (argv[0] included) and the whole
// environment; stdin from /dev/null, stdout and stderr shared, no other
// descriptor; the signal mask as given, the signals this program ignores
// still ignored but SIGPIPE, all others at their defaults. An error
// "fork/exec PATH: reason" when the system refuses.
util::Result<pid_t> SpawnChild(const std::string& path, const std::vector<std::string>& argv,
                               const sigset_t& mask);

// Blocks until the child pid has ended but leaves it unreaped, so that its
// process id names no other process until WaitChild.
util::Status AwaitChildEnd(pid_t pid);

// Blocks until the child pid has ended and reaps it; its failure as
// ChildFailure describes it.
util::Status WaitChild(pid_t pid);

}  // namespace tuvo::cli
