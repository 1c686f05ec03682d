# The project's warning flags as an INTERFACE target: each of the project's
# own targets links tuvo_warnings PRIVATE, so the flags reach its sources and
# no one else's (imported libraries, CMake's own checks).
add_library(tuvo_warnings INTERFACE)
target_compile_options(tuvo_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(TUVO_WERROR)
  target_compile_options(tuvo_warnings INTERFACE -Werror)
endif()
