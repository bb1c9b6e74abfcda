# Compiler and linker settings shared by every target of the suite.

add_compile_definitions(
  UNICODE _UNICODE
  WINVER=0x0600 _WIN32_WINNT=0x0600 _WIN32_IE=0x0700
  NOMINMAX STRICT)

add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra>")

# Every program and DLL runs on its own: the GCC runtime, libstdc++ and
# winpthread are linked in, so no MinGW DLL has to travel beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c65001")

# zentavo_library(name [sources...]): a static library; with no sources it
# takes every .cpp/.c of the calling folder (not its tests/ folder).
function(zentavo_library name)
  set(sources ${ARGN})
  if(NOT sources)
    file(GLOB sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# The suite's programs and DLLs leave the build without their debugging
# information, which goes beside each as NAME.debug (found by gdb and winedbg
# through the .gnu_debuglink section): with it Zentavo.exe is six times as
# large, and its start from the device was a quarter second slower.
function(zentavo_split_debug_info name)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${name}> $<TARGET_FILE_NAME:${name}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE_NAME:${name}>.debug
            $<TARGET_FILE_NAME:${name}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}>
    VERBATIM)
endfunction()

# zentavo_gui_program(name sources...): a windowed program (WinMain/wWinMain).
function(zentavo_gui_program name)
  add_executable(${name} WIN32 ${ARGN})
  target_link_options(${name} PRIVATE -municode)
  zentavo_split_debug_info(${name})
endfunction()

# zentavo_console_program(name sources...): a console program (wmain).
function(zentavo_console_program name)
  add_executable(${name} ${ARGN})
  target_link_options(${name} PRIVATE -municode)
  zentavo_split_debug_info(${name})
endfunction()

# zentavo_resource_dll(name rc-file): a resource-only DLL with no code,
# no entry point and no imports.
function(zentavo_resource_dll name rc)
  add_library(${name} SHARED ${rc})
  set_target_properties(${name} PROPERTIES PREFIX "" LINKER_LANGUAGE C)
  target_link_options(${name} PRIVATE -nostdlib -Wl,--entry=0 -s)
endfunction()

# zentavo_dll(name DEF file.def SOURCES sources... [LIBS libs...]): a DLL
# with code whose exports are exactly the names of its .def file (no name
# decoration, no lib prefix).
function(zentavo_dll name)
  cmake_parse_arguments(arg "" "DEF" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${arg_SOURCES} ${arg_DEF})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(arg_LIBS)
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
  endif()
  zentavo_split_debug_info(${name})
endfunction()
