# The real program on XWayland under a headless KWin on Wayland, the user working in a focused
# full-screen window when the alarm comes: once an X window, once a native Wayland one, which no
# X window can be transient for.
foreach(user_window IN ITEMS x wayland)
    add_test(NAME e2e_kwin_wayland_${user_window}_window
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run-kwin-test.sh
            --program $<TARGET_FILE:yugepot>
            --artifacts ${CMAKE_BINARY_DIR}/tests/wayland/kwin_${user_window}_window
            --user-window ${user_window})
    # A minute of countdown plus KWin's start (a minute on a loaded machine) and the checks; 77
    # means the machine cannot set the scene.
    set_tests_properties(e2e_kwin_wayland_${user_window}_window PROPERTIES
        TIMEOUT 300 LABELS e2e SKIP_RETURN_CODE 77)
endforeach()
