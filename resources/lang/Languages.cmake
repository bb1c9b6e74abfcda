# The program's languages, in the order of its language table, and the
# language libraries that exist: one Lang<code>.rc each in this folder. A
# language whose table is not here yet is not built; the program then shows
# English for it. Included by this folder, which builds the libraries, and by
# resources/app, whose payload carries them.
set(zentavo_languages ENG DEU FRA ITA ESP PTG CHT NED POL ROM RUS DAN JAP CHS CZ KRN THA)
# Further libraries the payload carries beside the program's languages: the
# program does not load them, and the language combo does not list them.
set(zentavo_further_languages FSI GRK SLV TRK)

# zentavo_language_libraries(out): the targets Lang<code> of every language,
# the further ones included, whose table exists (a table added later makes
# the build configure again).
function(zentavo_language_libraries out)
  file(GLOB tables CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/lang/Lang*.rc)
  set(found)
  foreach(code ${zentavo_languages} ${zentavo_further_languages})
    if(${CMAKE_SOURCE_DIR}/resources/lang/Lang${code}.rc IN_LIST tables)
      list(APPEND found Lang${code})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
