# The program the settings fault tests kill in the middle of a write and run twice at once.
add_executable(settings_writer ${CMAKE_CURRENT_LIST_DIR}/SettingsWriter.cpp)
target_link_libraries(settings_writer PRIVATE core system)
set_target_properties(settings_writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# Preloaded into it, to make its locks fail the way they do on NFS.
add_library(nfs_flock MODULE ${CMAKE_CURRENT_LIST_DIR}/NfsFlock.cpp)
target_link_libraries(nfs_flock PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(nfs_flock PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

add_dependencies(tst_SettingsFaults settings_writer nfs_flock)
target_compile_definitions(tst_SettingsFaults PRIVATE
    SETTINGS_WRITER="$<TARGET_FILE:settings_writer>"
    NFS_FLOCK="$<TARGET_FILE:nfs_flock>")
