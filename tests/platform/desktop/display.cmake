# Where no display can be opened the program says so in one line; the test runs the program.
target_compile_definitions(tst_DisplayGuard PRIVATE YUGEPOT_PROGRAM="$<TARGET_FILE:yugepot>")
add_dependencies(tst_DisplayGuard yugepot)
