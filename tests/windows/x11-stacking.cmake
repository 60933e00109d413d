# How the windows present themselves to an X11 window manager, on a private X server; on the
# offscreen platform the same test only skips.
pkg_check_modules(STACKING_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(tst_WindowHints PRIVATE PkgConfig::STACKING_XCB)
add_test(NAME tst_WindowHints_X11
    COMMAND ${yugepot_with_desktop} --screen 1024x768 none -- env QT_QPA_PLATFORM=xcb
            $<TARGET_FILE:tst_WindowHints>)
set_tests_properties(tst_WindowHints_X11 PROPERTIES
    FAIL_REGULAR_EXPRESSION "SKIP|FAIL!"
    TIMEOUT 120)
# The main window's names as the X server holds them, on a private one.
target_link_libraries(tst_Form1 PRIVATE PkgConfig::STACKING_XCB)
add_test(NAME tst_Form1_X11
    COMMAND ${yugepot_with_desktop} --screen 1024x768 none -- env QT_QPA_PLATFORM=xcb
            $<TARGET_FILE:tst_Form1> iconNameFollowsTheTitle)
set_tests_properties(tst_Form1_X11 PROPERTIES
    FAIL_REGULAR_EXPRESSION "SKIP|FAIL!"
    TIMEOUT 120)
