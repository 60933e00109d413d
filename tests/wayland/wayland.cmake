# The real program on XWayland under headless Wayland compositors, the user working in a focused
# full-screen window when the alarm comes: once an X window, once a native Wayland one, which no
# X window can be transient for. GNOME Shell and sway are started and driven by the Wayland
# session kit in ../shared/tools/wayland-sessions beside the tree; without it their rows skip.
foreach(compositor IN ITEMS kwin gnome sway)
    foreach(user_window IN ITEMS x wayland)
        set(name e2e_${compositor}_wayland_${user_window}_window)
        add_test(NAME ${name}
            COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run-wayland-test.sh
                --compositor ${compositor}
                --program $<TARGET_FILE:yugepot>
                --artifacts ${CMAKE_BINARY_DIR}/tests/wayland/${compositor}_${user_window}_window
                --user-window ${user_window})
        # A minute of countdown plus the compositor's start (a minute on a loaded machine) and
        # the checks; 77 means the machine cannot set the scene.
        set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS e2e SKIP_RETURN_CODE 77)
    endforeach()
endforeach()
