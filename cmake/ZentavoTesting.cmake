# Tests are Windows programs run under Wine, one ctest entry per executable.
# Each writes GoogleTest's XML report to build/test-results/<name>.xml, from
# which scripts/test.sh sums the closing count.
enable_testing()

set(ZENTAVO_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)
set(ZENTAVO_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
set(ZENTAVO_TEST_ENV "ZENTAVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZENTAVO_BUILD_DIR=${CMAKE_BINARY_DIR}")

# Properties every ctest entry of ours gets; `display` is true for one that
# shows windows (see DISPLAY below), `mapi` for one that takes the MAPI
# profiles' lock (see MAPI below). Each entry is labelled with the folder
# that defines it and every folder above it (ui/tests/frame/FrameTests.cmake
# counts as ui), so that `scripts/test.sh --folder platform` or
# `--folder platform/zip` picks a folder's tests with ctest -L.
function(_zentavo_test_properties name environment timeout display mapi)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${timeout})
  if(display)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS displays:1)
  endif()
  if(mapi)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK zentavo-mapi-profiles)
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(labels)
  while(folder)
    list(APPEND labels ${folder})
    get_filename_component(folder ${folder} DIRECTORY)
  endwhile()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# zentavo_test(name SOURCES a.cpp ... [LIBS lib ...] [DEPENDS target ...] [DISPLAY] [MAPI])
# DEPENDS names programs or DLLs the test starts or loads; they are built first,
# so building the target `name` builds all the test needs.
# DISPLAY: the test shows windows. scripts/test.sh starts several Xvfb
# displays, each with its own Wine prefix and wineserver, and ctest hands
# such a test one display of its own (resource `displays`, one slot each):
# focus, activation, capture and the screen belong to one window at a time.
# Tests without windows run on one more display and prefix of their own.
# MAPI: the test touches the prefix's MAPI profiles or Outlook's keys and
# files (restoring what it changes); such tests run one at a time (ctest
# resource lock zentavo-mapi-profiles).
function(zentavo_test name)
  cmake_parse_arguments(T "DISPLAY;MAPI" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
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
  _zentavo_test_properties(${name} "${ZENTAVO_TEST_ENV}" 600 "${T_DISPLAY}" "${T_MAPI}")
endfunction()

file(MAKE_DIRECTORY ${ZENTAVO_TEST_RESULTS})

# zentavo_check(name SCRIPT file.py [DEPENDS target ...] [DISPLAY] [MAPI]): a ctest
# entry that is a Python check script built on scripts/checks.py; DEPENDS names
# the programs it runs, which are built first (target `name`). DISPLAY as for
# zentavo_test, MAPI too; scripts/run-check.sh puts the script on the display it was
# handed.
function(zentavo_check name)
  cmake_parse_arguments(T "DISPLAY;MAPI" "SCRIPT" "DEPENDS" ${ARGN})
  add_custom_target(${name} ALL DEPENDS ${T_DEPENDS})
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-check.sh ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT}
           WORKING_DIRECTORY ${ZENTAVO_TEST_RESULTS})
  _zentavo_test_properties(${name} "PYTHONPATH=${CMAKE_SOURCE_DIR}/scripts;${ZENTAVO_TEST_ENV}" 900 "${T_DISPLAY}" "${T_MAPI}")
endfunction()
