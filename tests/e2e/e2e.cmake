# The real program on a private X server, driven the way a user does: one countdown of a minute
# from start to alarm to exit, in a normal desktop and in poorer ones. Each test starts and stops
# its own X server, window manager and sound server, so they run side by side.
find_package(PkgConfig REQUIRED)
pkg_check_modules(E2E_XCB REQUIRED IMPORTED_TARGET xcb xcb-record)

add_executable(desktop_driver ${CMAKE_CURRENT_LIST_DIR}/DesktopDriver.cpp)
target_link_libraries(desktop_driver PRIVATE PkgConfig::E2E_XCB)
set_target_properties(desktop_driver PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/e2e AUTOMOC OFF AUTOUIC OFF)

# A sanitizer build is too slow for the checks of tick timing.
set(e2e_instrumented)
if(WITH_SANITIZERS)
    set(e2e_instrumented --instrumented)
endif()

# yugepot_desktop_test(name [options of run-desktop-test.sh])
function(yugepot_desktop_test name)
    add_test(NAME ${name}
        COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run-desktop-test.sh
            --program $<TARGET_FILE:yugepot>
            --driver $<TARGET_FILE:desktop_driver>
            --artifacts ${CMAKE_BINARY_DIR}/tests/e2e/${name}
            ${e2e_instrumented} ${ARGN})
    # A minute of countdown plus start (a window manager may take a minute on a loaded machine) and
    # exit; 77 means the machine cannot set the scene.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS e2e SKIP_RETURN_CODE 77)
endfunction()

yugepot_desktop_test(e2e_countdown)
yugepot_desktop_test(e2e_system_tray --system-tray)
yugepot_desktop_test(e2e_sound --sound)
yugepot_desktop_test(e2e_no_sound_server --no-sound-server --sound)
yugepot_desktop_test(e2e_no_window_manager --no-window-manager)
yugepot_desktop_test(e2e_read_only_config --read-only-config)
yugepot_desktop_test(e2e_missing_home --missing-home)
# Screenshots as slow as under a compositor: the countdown is still read as it happens.
yugepot_desktop_test(e2e_slow_screenshots --slow-screenshots)
# The countdown on the launcher's icon, from the signals on the session bus.
yugepot_desktop_test(e2e_launcher_entry --launcher-signals launcher-signals.txt)

# The window managers of the desktops Debian ships, each with its session bus; the user works
# in a focused full-screen window when the alarm comes.
foreach(row IN ITEMS "openbox openbox" "xfwm4 xfwm4" "mutter mutter" "kwin kwin-x11")
    separate_arguments(row UNIX_COMMAND "${row}")
    list(GET row 0 name)
    list(GET row 1 desktop)
    yugepot_desktop_test(e2e_wm_${name} --window-manager ${desktop} --session-bus --fullscreen-window)
endforeach()

# The same countdown once under memcheck. A sanitizer build cannot run under valgrind.
if(NOT WITH_SANITIZERS)
    # With a session bus, as on every desktop: Qt then starts its accessibility bridge.
    yugepot_desktop_test(e2e_memcheck --session-bus
        --valgrind ${CMAKE_CURRENT_LIST_DIR}/memcheck.supp)
    set_tests_properties(e2e_memcheck PROPERTIES TIMEOUT 600 LABELS "e2e;slow")
endif()

# Ended by a signal, as a logout, Ctrl+C or a closed terminal ends it, and started over what a
# killed save left.
add_library(slow_fsync MODULE ${CMAKE_CURRENT_LIST_DIR}/SlowFsync.cpp)
target_link_libraries(slow_fsync PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(slow_fsync PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/e2e AUTOMOC OFF AUTOUIC OFF)
foreach(quit_case IN ITEMS "countdown TERM" "countdown INT" "countdown HUP" save leftovers
        hung_disk hung_bus)
    string(REPLACE " " "_" name "e2e_quit_${quit_case}")
    string(TOLOWER "${name}" name)
    separate_arguments(quit_arguments UNIX_COMMAND "${quit_case}")
    add_test(NAME ${name}
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/quit-signal.sh
            --program $<TARGET_FILE:yugepot> --slow-fsync $<TARGET_FILE:slow_fsync>
            --artifacts ${CMAKE_BINARY_DIR}/tests/e2e/${name} --case ${quit_arguments})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS e2e SKIP_RETURN_CODE 77)
endforeach()
