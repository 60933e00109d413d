# How the windows present themselves to an X11 window manager, on a private X server; on the
# offscreen platform the same test only skips.
pkg_check_modules(HINTS_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(tst_WindowHints PRIVATE PkgConfig::HINTS_XCB)
add_test(NAME tst_WindowHints_X11
    COMMAND ${yugepot_with_desktop} --screen 1024x768 none -- env QT_QPA_PLATFORM=xcb
            $<TARGET_FILE:tst_WindowHints>)
set_tests_properties(tst_WindowHints_X11 PROPERTIES
    FAIL_REGULAR_EXPRESSION "SKIP|FAIL!"
    TIMEOUT 120)
