#pragma once

// Passing the stop signals that reach this program on to the evaluation
// command while it runs.
#include <signal.h>
#include <sys/types.h>

#include <array>

#include "util/error.h"

namespace tuvo::cli {

// Passes SIGTERM, SIGINT, SIGHUP and SIGQUIT that reach this process on to one
// child while it runs, so that stopping this program stops its command too;
// puts the signal actions and the thread's mask back when done. A signal the
// caller left ignored stays ignored. One at a time, used by one thread; any
// other thread must keep the four blocked, or it may take one before the child
// is known.
class SignalRelay {
 public:
  // Blocks the relayed signals in the calling thread, then installs the relay
  // handler for each that is not ignored; status() tells whether that worked
  // (on failure nothing is left changed). No signal is passed on before Relay.
  SignalRelay();
  // Restores, if that has not been done yet.
  ~SignalRelay();
  SignalRelay(const SignalRelay&) = delete;
  SignalRelay& operator=(const SignalRelay&) = delete;

  // Success once installed, else why not.
  const util::Status& status() const { return status_; }

  // The calling thread's signal mask before the relay blocked its signals:
  // the mask the child should start with.
  const sigset_t& caller_mask() const { return caller_mask_; }

  // Makes pid the child that signals go to and gives the thread back the
  // caller's mask, so that those pending since the construction go on now.
  util::Status Relay(pid_t pid);

  // Stops passing signals on: blocks them, forgets the child, restores the
  // previous actions and then the caller's mask, so that a signal pending by
  // then takes its usual effect. The child must stay unreaped until this
  // returns, else its process id could name another process.
  util::Status Restore();

 private:
  // A relayed signal and the action it had before, when the relay replaced it.
  struct Saved {
    int signal = 0;
    bool replaced = false;
    struct sigaction previous {};
  };

  util::Status status_;
  bool installed_ = false;
  sigset_t caller_mask_{};
  std::array<Saved, 4> saved_{};
};

}  // namespace tuvo::cli
