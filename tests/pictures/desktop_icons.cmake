# tst_Pictures also checks the desktop icon sizes the build writes for the icon theme.
target_compile_definitions(tst_Pictures PRIVATE
    YUGEPOT_ICON_THEME_DIR="${CMAKE_BINARY_DIR}/share/icons/hicolor"
    YUGEPOT_APP_ID="${YUGEPOT_APP_ID}")
add_dependencies(tst_Pictures desktop_icons)
