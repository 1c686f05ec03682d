// The default options of AddressSanitizer and UndefinedBehaviorSanitizer.

// Linked into sanitizer builds only: a sanitizer report ends the program with a
// status that no test expects, so a report can never pass for the program's own
// exit status 1.
extern "C" const char* __asan_default_options() { return "exitcode=86:detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() {
  return "exitcode=87:halt_on_error=1:print_stacktrace=1";
}
