# Window placement on several monitors, on the offscreen platform with the screens of
# support/screens.json: once at Qt's own scale and once at twice it, where Qt's screen sizes are
# half the display server's pixels and the choice of a monitor must still go by the latter.
foreach(scale 1 2)
    add_test(NAME tst_FormsRuntime_screens_x${scale}
        COMMAND tst_FormsRuntime centreOnAGivenScreen screenHolding pointerScreen)
    set_tests_properties(tst_FormsRuntime_screens_x${scale} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/support/screens.json;QT_SCALE_FACTOR=${scale}"
        FAIL_REGULAR_EXPRESSION "SKIP|FAIL!"
        TIMEOUT 120)
endforeach()
