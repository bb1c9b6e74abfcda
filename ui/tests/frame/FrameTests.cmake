# Skinned dialog frame, list view, scroll bars and input controls: one test
# executable, run under Xvfb. Its bitmaps are drawn at build time.
set(frame_bitmaps_out ${CMAKE_CURRENT_BINARY_DIR}/frame-test-bitmaps)
set(frame_bitmaps frame_drop_button.bmp frame_progress_empty.bmp frame_progress_filled.bmp frame_slider_overlay.bmp)
list(TRANSFORM frame_bitmaps PREPEND ${frame_bitmaps_out}/)
add_custom_command(
  OUTPUT ${frame_bitmaps}
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/make_test_bitmaps.py ${frame_bitmaps_out}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_test_bitmaps.py
  VERBATIM)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/FrameTests.rc PROPERTIES OBJECT_DEPENDS "${frame_bitmaps}")

file(GLOB ui_frame_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.rc)
zentavo_test(ui_frame_tests SOURCES ${ui_frame_test_sources} ${CMAKE_CURRENT_LIST_DIR}/../UiTestSupport.cpp
  LIBS zui zskinres DISPLAY)
target_include_directories(ui_frame_tests PRIVATE ${frame_bitmaps_out} ${CMAKE_CURRENT_LIST_DIR})

# The frame gallery program and the check that screenshots it.
zentavo_gui_program(ui_frame_gallery ${CMAKE_CURRENT_LIST_DIR}/gallery/FrameGalleryMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gallery/FrameGallery.cpp ${CMAKE_CURRENT_LIST_DIR}/FrameTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../UiTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameTests.rc)
target_link_libraries(ui_frame_gallery PRIVATE zui zskinres)
target_include_directories(ui_frame_gallery PRIVATE ${CMAKE_SOURCE_DIR} ${frame_bitmaps_out} ${CMAKE_CURRENT_LIST_DIR})
zentavo_check(ui_frame_gallery_checks SCRIPT tests/frame/frame_gallery_checks.py DEPENDS ui_frame_gallery DISPLAY)
