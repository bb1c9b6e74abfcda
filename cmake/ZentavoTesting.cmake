# Tests are Windows programs run under Wine, one ctest entry per executable.
# Each writes GoogleTest's XML report to build/test-results/<name>.xml, from
# which scripts/test.sh sums the closing count.
enable_testing()

set(ZENTAVO_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)
set(ZENTAVO_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
set(ZENTAVO_TEST_ENV "ZENTAVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZENTAVO_BUILD_DIR=${CMAKE_BINARY_DIR}")

# Properties every ctest entry of ours gets; `display` is true for one that
# shows windows (see DISPLAY below).
function(_zentavo_test_properties name environment timeout display)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${timeout})
  if(display)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
  endif()
endfunction()

# zentavo_test(name SOURCES a.cpp ... [LIBS lib ...] [DEPENDS target ...] [DISPLAY])
# DEPENDS names programs or DLLs the test starts or loads; they are built first.
# DISPLAY: the test shows windows on the shared Xvfb display. Such tests take
# turns, since focus, activation, capture and the screen belong to one window
# at a time; tests without windows still run beside them.
function(zentavo_test name)
  cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name}
           COMMAND ${ZENTAVO_WINE_RUN} $<TARGET_FILE:${name}>
                   --gtest_output=xml:${name}.xml
           WORKING_DIRECTORY ${ZENTAVO_TEST_RESULTS})
  _zentavo_test_properties(${name} "${ZENTAVO_TEST_ENV}" 600 "${T_DISPLAY}")
endfunction()

file(MAKE_DIRECTORY ${ZENTAVO_TEST_RESULTS})

# zentavo_check(name SCRIPT file.py [DEPENDS target ...] [DISPLAY]): a ctest
# entry that is a Python check script built on scripts/checks.py; DEPENDS names
# the programs it runs, which are built first. DISPLAY as for zentavo_test.
function(zentavo_check name)
  cmake_parse_arguments(T "DISPLAY" "SCRIPT" "DEPENDS" ${ARGN})
  add_custom_target(${name} ALL DEPENDS ${T_DEPENDS})
  add_test(NAME ${name}
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT}
           WORKING_DIRECTORY ${ZENTAVO_TEST_RESULTS})
  _zentavo_test_properties(${name} "PYTHONPATH=${CMAKE_SOURCE_DIR}/scripts;${ZENTAVO_TEST_ENV}" 900 "${T_DISPLAY}")
endfunction()
