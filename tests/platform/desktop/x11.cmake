# The parts of the window operations that only an X server can show, on a private one.
add_test(NAME tst_TaskbarEntry_X11
    COMMAND ${yugepot_with_desktop} --screen 1024x768 none -- env QT_QPA_PLATFORM=xcb
            $<TARGET_FILE:tst_TaskbarEntry> taskbarEntryOnX11)
set_tests_properties(tst_TaskbarEntry_X11 PROPERTIES
    FAIL_REGULAR_EXPRESSION "SKIP|FAIL!"
    TIMEOUT 120)

# A countdown of the real program through an X protocol tracer: no GrabServer request, and no
# change of the event mask Qt chose for a window once it is mapped.
add_test(NAME x11_NoServerGrab
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/no-grab.sh $<TARGET_FILE:yugepot>
            ${CMAKE_BINARY_DIR}/tests/platform/desktop/no-grab)
set_tests_properties(x11_NoServerGrab PROPERTIES TIMEOUT 300)

# Centring in the frame of a window manager, one that the test plays itself on a private X server.
pkg_check_modules(FORMS_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(tst_FormsRuntime PRIVATE PkgConfig::FORMS_XCB)
add_test(NAME tst_FormsRuntime_X11
    COMMAND ${yugepot_with_desktop} --screen 1024x768 none -- env QT_QPA_PLATFORM=xcb
            $<TARGET_FILE:tst_FormsRuntime> centreOnScreenInAFrame)
set_tests_properties(tst_FormsRuntime_X11 PROPERTIES
    FAIL_REGULAR_EXPRESSION "SKIP|FAIL!"
    TIMEOUT 120)
