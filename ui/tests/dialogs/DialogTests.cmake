# The control kit's own dialogs (message box service, progress dialogs,
# splash window, page container): one test executable, run under Xvfb.
file(GLOB ui_dialog_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
zentavo_test(ui_dialog_tests SOURCES ${ui_dialog_test_sources} LIBS zui zskinres zuires DISPLAY)
zentavo_check(ui_dialog_screens SCRIPT tests/dialogs/dialog_screens.py DEPENDS ui_dialog_tests DISPLAY)
