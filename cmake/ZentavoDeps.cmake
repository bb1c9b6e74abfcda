# Third-party libraries, all static: zlib from Debian's libz-mingw-w64-dev,
# SQLite 3 and bzip2 built by scripts/setup.sh from Debian's source packages,
# GoogleTest from the sources of Debian's googletest package.

set(_mingw_lib /usr/x86_64-w64-mingw32/lib)
if(NOT EXISTS ${_mingw_lib}/libz.a)
  message(FATAL_ERROR "zlib for MinGW is missing: run scripts/setup.sh")
endif()
add_library(zentavo_zlib STATIC IMPORTED GLOBAL)
set_target_properties(zentavo_zlib PROPERTIES IMPORTED_LOCATION ${_mingw_lib}/libz.a)
add_library(Zentavo::zlib ALIAS zentavo_zlib)

set(_deps ${ZENTAVO_DEPS_CACHE}/mingw64)
foreach(lib sqlite3 bz2)
  if(NOT EXISTS ${_deps}/lib/lib${lib}.a)
    message(FATAL_ERROR "lib${lib}.a not found in ${_deps}: run scripts/setup.sh")
  endif()
  add_library(zentavo_${lib} STATIC IMPORTED GLOBAL)
  set_target_properties(zentavo_${lib} PROPERTIES
    IMPORTED_LOCATION ${_deps}/lib/lib${lib}.a
    INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)
  add_library(Zentavo::${lib} ALIAS zentavo_${lib})
endforeach()

set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT EXISTS ${GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${GOOGLETEST_SOURCE}: run scripts/setup.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
