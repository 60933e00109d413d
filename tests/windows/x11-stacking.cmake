# The main window's names as the X server holds them, on a private one.
pkg_check_modules(STACKING_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(tst_Form1 PRIVATE PkgConfig::STACKING_XCB)
add_test(NAME tst_Form1_X11
    COMMAND ${yugepot_with_desktop} --screen 1024x768 none -- env QT_QPA_PLATFORM=xcb
            $<TARGET_FILE:tst_Form1> iconNameFollowsTheTitle)
set_tests_properties(tst_Form1_X11 PROPERTIES
    FAIL_REGULAR_EXPRESSION "SKIP|FAIL!"
    TIMEOUT 120)
