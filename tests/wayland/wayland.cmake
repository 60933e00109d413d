# The real program on XWayland under headless Wayland compositors, the user working in a focused
# full-screen window when the alarm comes: once an X window, once a native Wayland one, which no
# X window can be transient for. Each row starts its compositor as one of the test desktops
# (tests/desktop).
foreach(row IN ITEMS "kwin kwin-wayland" "gnome gnome-wayland" "sway sway")
    separate_arguments(row UNIX_COMMAND "${row}")
    list(GET row 0 compositor)
    list(GET row 1 desktop)
    foreach(user_window IN ITEMS x wayland)
        set(name e2e_${compositor}_wayland_${user_window}_window)
        add_test(NAME ${name}
            COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run-wayland-test.sh
                --desktop ${desktop}
                --program $<TARGET_FILE:yugepot>
                --artifacts ${CMAKE_BINARY_DIR}/tests/wayland/${compositor}_${user_window}_window
                --user-window ${user_window})
        # A minute of countdown plus the compositor's start (a minute on a loaded machine) and
        # the checks; 77 means the machine cannot set the scene.
        set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS e2e SKIP_RETURN_CODE 77)
    endforeach()
endforeach()
