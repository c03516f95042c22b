// How much longer a test may wait for the code under test in an
// instrumented build. A bound that a plain build meets with room to spare
// can be too short when every memory access is checked. The waits tests
// bound are mostly on sockets, files and other processes, which slow down
// far less than the checked code itself, so a small factor is enough.
// Tests scale their bounds here, in one place, instead of each choosing a
// figure of its own.
#pragma once

namespace palvero::test {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerTimeFactor = 2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr int kSanitizerTimeFactor = 2;
#else
inline constexpr int kSanitizerTimeFactor = 1;
#endif
#else
inline constexpr int kSanitizerTimeFactor = 1;
#endif

// `milliseconds` of a plain build, for this build.
constexpr int ScaledMs(int milliseconds) {
  return milliseconds * kSanitizerTimeFactor;
}

}  // namespace palvero::test
