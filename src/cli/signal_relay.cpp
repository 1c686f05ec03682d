// The handler that passes stop signals on to the child, and installing and
// removing it together with the thread's mask.
#include "cli/signal_relay.h"

#include <errno.h>
#include <pthread.h>

#include <atomic>

namespace tuvo::cli {
namespace {

constexpr std::array<int, 4> kRelayedSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The child that the handler passes signals to; 0 while there is none.
std::atomic<pid_t> relay_target{0};
// Only a lock-free atomic may be read from a signal handler.
static_assert(std::atomic<pid_t>::is_always_lock_free);

extern "C" void PassOn(int signal) {
  // kill may set errno, and the code this handler interrupted may be about to read it.
  const int saved_errno = errno;
  const pid_t target = relay_target.load();
  // The result is dropped: a handler has nowhere to report it, and the target
  // cannot have been reaped (and its id reused) while it is set.
  if (target > 0) static_cast<void>(::kill(target, signal));
  errno = saved_errno;
}

// The set of the relayed signals. Returns 0 or an error number.
int RelayedSet(sigset_t* set) {
  if (sigemptyset(set) != 0) return errno;
  for (const int signal : kRelayedSignals) {
    if (sigaddset(set, signal) != 0) return errno;
  }
  return 0;
}

util::Error RelayError(int err) { return util::SystemError("relay signals", err); }

}  // namespace

SignalRelay::SignalRelay() {
  sigset_t relayed;
  if (const int err = RelayedSet(&relayed)) {
    status_ = RelayError(err);
    return;
  }
  // Blocked before any handler goes in and until the child's id is known: a
  // signal arriving meanwhile waits for Relay instead of finding no child to
  // go to, or ending this program while the child is being started.
  if (const int err = pthread_sigmask(SIG_BLOCK, &relayed, &caller_mask_)) {
    status_ = RelayError(err);
    return;
  }
  installed_ = true;
  for (std::size_t i = 0; i < saved_.size(); ++i) {
    Saved& saved = saved_[i];
    saved.signal = kRelayedSignals[i];
    if (sigaction(saved.signal, nullptr, &saved.previous) != 0) {
      status_ = RelayError(errno);
      break;
    }
    // Whoever started this program chose that its process tree ignores the
    // signal; the child inherits it ignored, and nothing is passed on.
    if ((saved.previous.sa_flags & SA_SIGINFO) == 0 && saved.previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = PassOn;
    // SA_RESTART: a call the handler interrupts carries on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    if (sigemptyset(&action.sa_mask) != 0 || sigaction(saved.signal, &action, nullptr) != 0) {
      status_ = RelayError(errno);
      break;
    }
    saved.replaced = true;
  }
  // The first error is the one reported; undoing the rest is best effort.
  if (!status_.ok()) static_cast<void>(Restore());
}

SignalRelay::~SignalRelay() {
  // A destructor cannot report; Restore puts back all it can either way.
  static_cast<void>(Restore());
}

util::Status SignalRelay::Relay(pid_t pid) {
  if (!installed_) return util::Error("relay signals: not installed");
  relay_target.store(pid);
  // The caller's mask rather than unblocking the four: a relayed signal that
  // the caller itself blocked stays blocked.
  if (const int err = pthread_sigmask(SIG_SETMASK, &caller_mask_, nullptr)) return RelayError(err);
  return util::OkStatus();
}

util::Status SignalRelay::Restore() {
  if (!installed_) return util::OkStatus();
  installed_ = false;
  util::Status first;
  const auto note = [&first](int err) {
    if (err != 0 && first.ok()) first = RelayError(err);
  };
  sigset_t relayed;
  if (const int err = RelayedSet(&relayed)) {
    note(err);
  } else {
    // Blocked while the child is forgotten and the actions go back: no handler
    // runs halfway through, and a signal arriving meanwhile waits to take its
    // usual effect under the caller's mask.
    note(pthread_sigmask(SIG_BLOCK, &relayed, nullptr));
  }
  relay_target.store(0);
  for (Saved& saved : saved_) {
    if (!saved.replaced) continue;
    if (sigaction(saved.signal, &saved.previous, nullptr) != 0) note(errno);
    saved.replaced = false;
  }
  note(pthread_sigmask(SIG_SETMASK, &caller_mask_, nullptr));
  return first;
}

}  // namespace tuvo::cli
