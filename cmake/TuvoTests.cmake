# Unit tests stand beside the code they test, and one binary, tuvo_unit_tests,
# runs them all. tuvo_add_unit_test_binary() creates it before the source
# folders are added; each folder then hands it its *_test.cpp files and the
# libraries they need with tuvo_unit_tests(SOURCES ... LIBS ...). Without
# BUILD_TESTING there is no binary and those calls do nothing. Its tests carry
# the label unit, as every ctest entry carries one of unit, e2e, soak, package
# and fuzz (tests/link/labels_test.sh checks that).
function(tuvo_add_unit_test_binary)
  find_package(GTest REQUIRED)
  add_executable(tuvo_unit_tests)
  target_link_libraries(tuvo_unit_tests PRIVATE GTest::gtest_main tuvo_warnings)
  target_include_directories(tuvo_unit_tests PRIVATE ${PROJECT_SOURCE_DIR})
  include(GoogleTest)
  gtest_discover_tests(tuvo_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

# With ALONE name, the tests are also linked into a binary of that name with
# only LIBS (built, not run): a library that calls into one it does not name,
# such as a lower room of src/clients calling a higher one, fails that link.
function(tuvo_unit_tests)
  if(NOT TARGET tuvo_unit_tests)
    return()
  endif()
  cmake_parse_arguments(ARG "" "ALONE" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_ALONE)
    target_sources(tuvo_unit_tests PRIVATE ${ARG_SOURCES})
    target_link_libraries(tuvo_unit_tests PRIVATE ${ARG_LIBS})
    return()
  endif()
  # Compiled once, linked twice.
  add_library(${ARG_ALONE}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${ARG_ALONE}_objects PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_ALONE}_objects PRIVATE GTest::gtest ${ARG_LIBS} tuvo_warnings)
  add_executable(${ARG_ALONE})
  target_link_libraries(${ARG_ALONE}
                        PRIVATE ${ARG_ALONE}_objects GTest::gtest_main ${ARG_LIBS} tuvo_warnings)
  target_link_libraries(tuvo_unit_tests PRIVATE ${ARG_ALONE}_objects ${ARG_LIBS})
endfunction()
