#pragma once

// Trying a failed GitHub request again: advice from how it failed, the run's
// retry policy of backoff and budget, and the wait's text.
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "clients/http/message.h"
#include "util/error.h"

namespace tuvo::clients::github {

// Whether a request whose try failed may be tried again, and how soon.
struct RetryAdvice {
  enum class When {
    kNever,         // the same try would fail again, or the failure is the caller's
    kAlways,        // the service is failing or limiting for now
    kIfIdempotent,  // it may have arrived: only a request that can be repeated harmlessly
  };
  When when = When::kNever;
  // The wait the service asked for; none: back off by the count of retries.
  std::optional<std::chrono::milliseconds> wait;
};

// The advice for a request that got no answer, by how far it got.
RetryAdvice AdviceOnDelivery(http::Delivery delivery);

// Whether a request may be repeated without a second effect on the service.
enum class Idempotence { kIdempotent, kNotIdempotent };

// The retries of one run: how often one request may be tried again, and the most
// that all waits between tries may add up to.
class RetryPolicy {
 public:
  // No retries: every failure is final.
  RetryPolicy() = default;
  // At most retries retries of each request, all waits within budget.
  RetryPolicy(int retries, std::chrono::milliseconds budget);

  // The wait before try number next_try (2 for the first retry) of a request
  // whose last try failed with advice, counted against the budget; none when it
  // is not tried again: a final failure, no retry left, or a wait past the budget.
  std::optional<std::chrono::milliseconds> NextWait(const RetryAdvice& advice, int next_try,
                                                    Idempotence idempotence);

 private:
  // 1, 2, 4 ... seconds for retry 1, 2, 3 ..., with up to a fifth more at random.
  std::chrono::milliseconds Backoff(int retry);

  int retries_ = 0;
  std::chrono::milliseconds budget_{0};
  std::chrono::milliseconds spent_{0};
  std::minstd_rand random_;
};

// When policy lets the GitHub request that failed with error (whose detail is
// its RequestFailure) be tried once more, repeatable as idempotence says: logs
// the retry, waits, and returns true; else returns false at once.
bool WaitToRetry(RetryPolicy& policy, const util::Error& error, Idempotence idempotence);

// When error is the failure of a POST that may have arrived, and policy lets a
// step that first looks whether it did be tried once more: logs the retry,
// waits, and returns the number of the POST's next try; else none at once.
std::optional<int> WaitToRetryLostPost(RetryPolicy& policy, const util::Error& error);

// A wait as "1s", "1.2s", "1.137s" or "250ms"; "0s" for none.
std::string FormatWait(std::chrono::milliseconds wait);

}  // namespace tuvo::clients::github
