# Each layout of monitors is a test desktop of its own, which the test starts row by row.
target_compile_definitions(tst_Placement PRIVATE
    YUGEPOT_WITH_DESKTOP="${CMAKE_CURRENT_SOURCE_DIR}/desktop/with-desktop")
