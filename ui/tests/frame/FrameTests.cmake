# Skinned dialog frame, list view, scroll bars and input controls: one test
# executable, run under Xvfb; the gallery screenshot is a check script.
file(GLOB ui_frame_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.rc)
zentavo_test(ui_frame_tests SOURCES ${ui_frame_test_sources} LIBS zui zskinres)
