# The -fsanitize flags that TUVO_SANITIZE and TUVO_FUZZ ask for, each set tried
# first with a real compile and link, so that a compiler without those
# runtimes stops the configuration with a message rather than the build.
include(CheckCXXSourceCompiles)

# Fails the configuration, naming what, unless source compiles and links into
# a program with the flags given after it.
function(tuvo_require_flags what source)
  list(JOIN ARGN " " flags)
  string(MAKE_C_IDENTIFIER "TUVO_FLAGS_WORK_${flags}" result)
  set(CMAKE_REQUIRED_FLAGS "${flags}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN})
  check_cxx_source_compiles("${source}" ${result})
  if(NOT ${result})
    message(FATAL_ERROR
      "${what}: ${CMAKE_CXX_COMPILER} cannot compile and link a program with ${flags}; "
      "install the sanitizer runtimes of this compiler (libclang-rt-14-dev for clang 14) "
      "or choose another compiler with -DCMAKE_CXX_COMPILER")
  endif()
endfunction()

if(TUVO_FUZZ)
  # libFuzzer brings main and calls the target's entry point.
  tuvo_require_flags("TUVO_FUZZ"
    "extern \"C\" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }"
    -fsanitize=fuzzer)
  # Coverage for libFuzzer in every library the targets link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(TUVO_SANITIZE)
  set(TUVO_SANITIZE_FLAGS -fsanitize=${TUVO_SANITIZE} -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
  tuvo_require_flags("TUVO_SANITIZE=${TUVO_SANITIZE}" "int main() { return 0; }"
                     ${TUVO_SANITIZE_FLAGS})
  add_compile_options(${TUVO_SANITIZE_FLAGS})
  add_link_options(-fsanitize=${TUVO_SANITIZE})
endif()
