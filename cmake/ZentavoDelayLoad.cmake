# zentavo_delay_load(target dll...): the target loads these system DLLs on
# the first call into them rather than at its start. Wine loads and sets up
# every DLL a program imports before main (Secur32 brings up its TLS
# library, SHELL32 a dozen DLLs of its own), which a short console program
# pays at every run even when it never calls them.
#
# For each DLL a delay-import library is made from the functions of the
# toolchain's own import library (dlltool --output-delaylib) and linked
# ahead of it; the toolchain's delayimp library loads the DLL on first use.
# Only functions are delay-loaded; a data import still binds at start.
function(zentavo_delay_load target)
  set(dir ${CMAKE_BINARY_DIR}/delayload)
  file(MAKE_DIRECTORY ${dir})
  set(libs)
  foreach(dll ${ARGN})
    string(TOLOWER ${dll} base)
    set(delaylib ${dir}/lib${base}_delay.a)
    if(NOT TARGET zentavo_delay_${base})
      find_library(ZENTAVO_IMPORT_${base} NAMES ${base} REQUIRED)
      add_custom_command(OUTPUT ${delaylib}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DIMPORT=${ZENTAVO_IMPORT_${base}}
                -DDLL=${base}.dll -DDEF=${dir}/${base}.def -DOUT=${delaylib}
                -P ${CMAKE_SOURCE_DIR}/cmake/ZentavoDelayLoadMake.cmake
        DEPENDS ${ZENTAVO_IMPORT_${base}} ${CMAKE_SOURCE_DIR}/cmake/ZentavoDelayLoadMake.cmake
        VERBATIM)
      add_custom_target(zentavo_delay_${base} DEPENDS ${delaylib})
    endif()
    add_dependencies(${target} zentavo_delay_${base})
    list(APPEND libs ${delaylib})
  endforeach()
  # After every library of the target (these resolve what they import) and
  # before the toolchain's import libraries, which come last.
  set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES ${libs} delayimp)
endfunction()
