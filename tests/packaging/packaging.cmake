# The launcher and the AppStream metadata as they will be installed, checked by the validators
# the desktop and the software centres use (scripts/ensure-deps installs them).
add_test(NAME launcher_valid
    COMMAND desktop-file-validate ${CMAKE_BINARY_DIR}/share/applications/${YUGEPOT_APP_ID}.desktop)
add_test(NAME metainfo_valid
    COMMAND appstreamcli validate --no-net
            ${CMAKE_BINARY_DIR}/share/metainfo/${YUGEPOT_APP_ID}.metainfo.xml)

# --version and --help are answered before the program looks for a display, so they work from a
# plain terminal or a package script.
string(REPLACE "." "\\." version_pattern "${YUGEPOT_VERSION_TEXT}")
add_test(NAME command_line_version COMMAND yugepot --version)
add_test(NAME command_line_help COMMAND yugepot --help)
set_tests_properties(command_line_version PROPERTIES
    PASS_REGULAR_EXPRESSION "^ユゲポット ${version_pattern}\n$")
set_tests_properties(command_line_help PROPERTIES PASS_REGULAR_EXPRESSION "カップ麺")
set_tests_properties(command_line_version command_line_help PROPERTIES
    ENVIRONMENT "DISPLAY=;WAYLAND_DISPLAY=;QT_QPA_PLATFORM=xcb")

# The sound dialog as a screen reader reads it, with Qt's Japanese texts.
add_test(NAME sound_dialog_accessible
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/sound-dialog-a11y.sh $<TARGET_FILE:yugepot>)
set_tests_properties(sound_dialog_accessible PROPERTIES TIMEOUT 300)

# The main window and the alarm as a screen reader reads them, through a one-minute countdown.
add_test(NAME alarm_accessible
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/alarm-a11y.sh $<TARGET_FILE:yugepot>)
set_tests_properties(alarm_accessible PROPERTIES TIMEOUT 300)
