# The real program under private fontconfig configurations, with and without a Japanese font.
add_test(NAME japanese_font
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/japanese-font.sh $<TARGET_FILE:yugepot>)
set_tests_properties(japanese_font PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
