#pragma once

// Whether a test can make memory run out and see std::bad_alloc: not in a
// build with AddressSanitizer, whose operator new aborts instead of throwing.

namespace tuvo::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kNewThrowsWhenMemoryRunsOut = false;
#elif defined(__has_feature)
inline constexpr bool kNewThrowsWhenMemoryRunsOut = !__has_feature(address_sanitizer);
#else
inline constexpr bool kNewThrowsWhenMemoryRunsOut = true;
#endif

}  // namespace tuvo::test
