# The two commands of the README, without the machine's packages or the build tree of the tests.

# ./run in a copy of the tree: the program it builds, and the chimes where the program looks.
add_test(NAME run_builds_what_the_program_shows
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run-build.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(run_builds_what_the_program_shows PROPERTIES TIMEOUT 600)

# scripts/ensure-deps against stand-ins for dpkg-query, id, sudo and apt-get: nothing installs.
add_test(NAME ensure_deps_without_rights
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ensure-deps.sh ${CMAKE_SOURCE_DIR}/scripts/ensure-deps)
set_tests_properties(ensure_deps_without_rights PROPERTIES TIMEOUT 60)
