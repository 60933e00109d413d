# The program in a session: registered with a session manager of the tests' own, and started
# where the desktop leaves out what a full one has (a session bus, a UTF-8 locale, a runtime
# folder). Each test starts and stops its own X server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SESSION_SM REQUIRED IMPORTED_TARGET sm ice)

add_executable(session_manager_fixture ${CMAKE_CURRENT_LIST_DIR}/SessionManagerFixture.cpp)
target_link_libraries(session_manager_fixture PRIVATE PkgConfig::SESSION_SM)
set_target_properties(session_manager_fixture PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} AUTOMOC OFF AUTOUIC OFF)

# Idle or counting, with a checkpoint of each kind, and then a logout.
foreach(session_case IN ITEMS "idle local" "idle global" "counting both" "counting local")
    string(REPLACE " " "_" name "session_manager_${session_case}")
    separate_arguments(session_arguments UNIX_COMMAND "${session_case}")
    add_test(NAME ${name}
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/session-manager.sh
            --program $<TARGET_FILE:yugepot> --fixture $<TARGET_FILE:session_manager_fixture>
            --artifacts ${CMAKE_CURRENT_BINARY_DIR}/${name} --case ${session_arguments})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "e2e;session" SKIP_RETURN_CODE 77)
endforeach()

# What a bare session lacks, one at a time, beside a full one's locale.
foreach(bare_case IN ITEMS no_bus c_locale no_locale utf8_locale no_runtime_dir)
    add_test(NAME bare_session_${bare_case}
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/bare-session.sh --program $<TARGET_FILE:yugepot>
            --artifacts ${CMAKE_CURRENT_BINARY_DIR}/bare_session_${bare_case} --case ${bare_case})
    set_tests_properties(bare_session_${bare_case} PROPERTIES
        TIMEOUT 300 LABELS "e2e;session" SKIP_RETURN_CODE 77)
endforeach()
