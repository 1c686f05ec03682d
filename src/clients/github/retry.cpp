// The retry policy's waits, jittered exponential backoff, and the logged wait
// before each retry.
#include "clients/github/retry.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "clients/github/api_error.h"
#include "logging/logger.h"

namespace tuvo::clients::github {
namespace {

// The backoff doubles up to this many seconds; ten retries never reach it.
constexpr int kMaxBackoffShift = 20;

// A seed that differs between runs started at once, so that their jitter differs.
std::minstd_rand::result_type JitterSeed() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // Processes that read the same tick still differ by their id, which the shift moves above the
  // low 16 bits, where close clock readings differ.
  return static_cast<std::minstd_rand::result_type>(ticks) ^
         (static_cast<std::minstd_rand::result_type>(::getpid()) << 16);
}

}  // namespace

RetryAdvice AdviceOnDelivery(http::Delivery delivery) {
  switch (delivery) {
    case http::Delivery::kNotSent:
      return {RetryAdvice::When::kAlways, std::nullopt};
    case http::Delivery::kMayHaveArrived:
      return {RetryAdvice::When::kIfIdempotent, std::nullopt};
    case http::Delivery::kFinal:
      break;
  }
  // kFinal ends here, and the default advice is kNever.
  return {};
}

RetryPolicy::RetryPolicy(int retries, std::chrono::milliseconds budget)
    : retries_(retries), budget_(budget), random_(JitterSeed()) {}

std::optional<std::chrono::milliseconds> RetryPolicy::NextWait(const RetryAdvice& advice,
                                                               int next_try,
                                                               Idempotence idempotence) {
  const int retry = next_try - 1;
  // With retries_ at 2, next_try 4 is retry 3 and is refused. Refusing values below 1 also keeps
  // Backoff's shift count from going negative.
  if (retry < 1 || retry > retries_) return std::nullopt;
  if (advice.when == RetryAdvice::When::kNever) return std::nullopt;
  if (advice.when == RetryAdvice::When::kIfIdempotent && idempotence != Idempotence::kIdempotent) {
    return std::nullopt;
  }
  // A wait the service asked for is used exactly, without jitter.
  const std::chrono::milliseconds wait = advice.wait ? *advice.wait : Backoff(retry);
  // Compared as what is left, so that a wait of years cannot overflow the sum.
  if (wait > budget_ - spent_) return std::nullopt;
  // Only a granted wait is charged, so a shorter one may still fit after a refusal.
  spent_ += wait;
  return wait;
}

std::chrono::milliseconds RetryPolicy::Backoff(int retry) {
  // Retry 3 gives 1000 << 2 = 4000 ms, plus 0 to 800 ms of jitter.
  const std::int64_t base = std::int64_t{1000} << std::min(retry - 1, kMaxBackoffShift);
  std::uniform_int_distribution<std::int64_t> jitter(0, base / 5);
  return std::chrono::milliseconds(base + jitter(random_));
}

bool WaitToRetry(RetryPolicy& policy, const util::Error& error, Idempotence idempotence) {
  const RequestFailure* failure = error.detail<RequestFailure>();
  if (failure == nullptr) return false;
  const int next_try = failure->tries + 1;
  const std::optional<std::chrono::milliseconds> wait =
      policy.NextWait(failure->retry, next_try, idempotence);
  if (!wait) return false;
  logging::Warn("retrying request", {{"method", failure->method},
                                     {"url", failure->url},
                                     {"attempt", std::to_string(next_try)},
                                     {"wait", FormatWait(*wait)},
                                     {"error", error.message()}});
  // sleep_for sleeps again after a signal's handler interrupts it.
  std::this_thread::sleep_for(*wait);
  return true;
}

// A kAlways failure also gives nullopt here, with nothing charged, so an empty result does not
// prove that the retries are used up.
std::optional<int> WaitToRetryLostPost(RetryPolicy& policy, const util::Error& error) {
  const RequestFailure* failure = error.detail<RequestFailure>();
  // Looking first makes the step repeatable, though the POST alone is not.
  if (failure == nullptr || failure->retry.when != RetryAdvice::When::kIfIdempotent ||
      !WaitToRetry(policy, error, Idempotence::kIdempotent)) {
    return std::nullopt;
  }
  return failure->tries + 1;
}

std::string FormatWait(std::chrono::milliseconds wait) {
  const std::int64_t ms = wait.count();
  if (ms < 1000 && ms != 0) return std::to_string(ms) + "ms";
  std::string text = std::to_string(ms / 1000);
  if (const std::int64_t fraction = ms % 1000; fraction != 0) {
    // Adding 1000 keeps leading zeros: 1050 ms leaves 50, which becomes "1050", "050" and, once
    // trimmed, "05".
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + "s";
}

}  // namespace tuvo::clients::github
