# The test desktops themselves: nothing of the machine's desktop reaches a command run on one,
# and nothing is left once it is over.
foreach(desktop IN ITEMS none openbox)
    add_test(NAME desktop_session_${desktop}
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/session-test.sh ${desktop})
    set_tests_properties(desktop_session_${desktop} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()
