#pragma once

// The wall clock lined up with its whole seconds, for tests of rate-limit
// resets, which the service gives in whole seconds.
#include <chrono>
#include <thread>

namespace tuvo::test {

// Waits until the wall clock is 100 to 200 ms past a whole second and returns
// that moment, so that a reset some whole seconds later lies a known fraction
// of a second away.
inline std::chrono::system_clock::time_point AlignedNow() {
  for (;;) {
    const std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    const auto fraction =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    if (fraction >= 100 && fraction < 200) return now;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(fraction < 100 ? 100 - fraction : 1100 - fraction));
  }
}

}  // namespace tuvo::test
