# Unit tests stand beside the code they test, and one binary, tuvo_unit_tests,
# runs them all. tuvo_add_unit_test_binary() creates it before the source
# folders are added; each folder then hands it its *_test.cpp files and the
# libraries they need with tuvo_unit_tests(SOURCES ... LIBS ...). Without
# BUILD_TESTING there is no binary and those calls do nothing.
function(tuvo_add_unit_test_binary)
  find_package(GTest REQUIRED)
  add_executable(tuvo_unit_tests)
  target_link_libraries(tuvo_unit_tests PRIVATE GTest::gtest_main tuvo_warnings)
  target_include_directories(tuvo_unit_tests PRIVATE ${PROJECT_SOURCE_DIR})
  include(GoogleTest)
  gtest_discover_tests(tuvo_unit_tests DISCOVERY_TIMEOUT 60)
endfunction()

function(tuvo_unit_tests)
  if(NOT TARGET tuvo_unit_tests)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  target_sources(tuvo_unit_tests PRIVATE ${ARG_SOURCES})
  target_link_libraries(tuvo_unit_tests PRIVATE ${ARG_LIBS})
endfunction()
