// The sanitizers' default options for every program of an instrumented build
// (the tests, the programs they start, the fuzz targets). Every report ends
// the program with a failure, so no fault can scroll past unnoticed. The
// *SAN_OPTIONS environment variables still add to or override these.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALVERO_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define PALVERO_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PALVERO_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define PALVERO_TSAN 1
#endif

#define PALVERO_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used)) const char*

#ifdef PALVERO_ASAN
PALVERO_SANITIZER_HOOK __asan_default_options() {
  return "detect_leaks=1:halt_on_error=1:strict_string_checks=1:check_initialization_order=1:"
         "strict_init_order=1";
}
PALVERO_SANITIZER_HOOK __lsan_default_options() {
  return "suppressions=" PALVERO_SANITIZER_DIR "/lsan.supp";
}
PALVERO_SANITIZER_HOOK __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}
#endif

#ifdef PALVERO_TSAN
PALVERO_SANITIZER_HOOK __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1:suppressions=" PALVERO_SANITIZER_DIR "/tsan.supp";
}
#endif
