# Sound beyond the unit tests: a real sound server, and a machine without one.

# tst_WavePlayer decodes the shipped chimes and names libsndfile's formats.
if(TARGET tst_WavePlayer)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SNDFILE_FOR_TESTS REQUIRED IMPORTED_TARGET sndfile)
    target_link_libraries(tst_WavePlayer PRIVATE PkgConfig::SNDFILE_FOR_TESTS)
    target_compile_definitions(tst_WavePlayer PRIVATE
        YUGEPOT_MEDIA_DIR="${YUGEPOT_BUILD_DATA_DIR}/media")
    # It writes wave files of its own with the header the chimes are written with.
    target_include_directories(tst_WavePlayer PRIVATE ${PROJECT_SOURCE_DIR}/media)
    add_dependencies(tst_WavePlayer chimes)
endif()

if(TARGET tst_ProgramDataFolder)
    target_compile_definitions(tst_ProgramDataFolder PRIVATE
        YUGEPOT_MEDIA_DIR="${YUGEPOT_BUILD_DATA_DIR}/media")
    add_dependencies(tst_ProgramDataFolder chimes)
endif()

add_executable(sound_check ${CMAKE_CURRENT_LIST_DIR}/SoundCheck.cpp)
set_target_properties(sound_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# Linked as the program is, so that it maps what the program maps.
target_link_libraries(sound_check PRIVATE core system desktop forms pictures windows Qt6::Widgets)
target_include_directories(sound_check PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../support)
add_dependencies(sound_check chimes)

# A private PulseAudio server with a null sink: every sound is heard, replaced and cut as it
# should be. How soon each starts is printed; bench/run holds that to its goal.
add_test(NAME sound_RealServer
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/real-sound.sh record $<TARGET_FILE:sound_check>
            ${YUGEPOT_BUILD_DATA_DIR}/media/chime.wav)
set_tests_properties(sound_RealServer PROPERTIES TIMEOUT 240 RUN_SERIAL TRUE)

# The same kind of server, with files of three to eight channels: each is heard as loud from
# WavePlayer as from paplay, since the server mixes the channels for its speakers for both.
add_test(NAME sound_Levels
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/real-sound.sh levels $<TARGET_FILE:sound_check>
            ${YUGEPOT_BUILD_DATA_DIR}/media/chime.wav)
set_tests_properties(sound_Levels PROPERTIES TIMEOUT 180)

# The same server stopped with SIGSTOP, before the alarm and while it rings, and a sound thread
# that never comes back: the program still ends within a few seconds, with status 0, and says
# nothing.
add_test(NAME sound_FrozenServer
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/real-sound.sh frozen $<TARGET_FILE:sound_check>
            ${YUGEPOT_BUILD_DATA_DIR}/media/chime.wav)
set_tests_properties(sound_FrozenServer PROPERTIES TIMEOUT 120)

# While a sound plays: mixers see the stream under the program's name, id and icon, with the
# event role; and no network, proxy, Kerberos or TLS library is mapped into the process.
add_test(NAME sound_PlayingStream
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/real-sound.sh stream $<TARGET_FILE:sound_check>
            ${YUGEPOT_BUILD_DATA_DIR}/media/chime.wav ${YUGEPOT_APP_ID})
set_tests_properties(sound_PlayingStream PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)

# No server at all: every request ends quietly, with nothing on stdout or stderr.
add_test(NAME sound_NoServer
    COMMAND sound_check quiet ${YUGEPOT_BUILD_DATA_DIR}/media/chime.wav /nonexistent/alarm.wav)
set_tests_properties(sound_NoServer PROPERTIES
    ENVIRONMENT "PULSE_SERVER=unix:/nonexistent/yugepot/native;QT_QPA_PLATFORM=offscreen"
    FAIL_REGULAR_EXPRESSION "[^ \t\r\n]"
    TIMEOUT 60)
