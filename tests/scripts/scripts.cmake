# The two commands of the README, without the machine's packages or the build tree of the tests.

# ./run in a copy of the tree: the program it builds, and the chimes where the program looks.
add_test(NAME run_builds_what_the_program_shows
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run-build.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(run_builds_what_the_program_shows PROPERTIES TIMEOUT 600)
