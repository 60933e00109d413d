# Fuzzes the settings file's reader and writer with libFuzzer for a bounded time. libFuzzer
# comes with clang, so the target is built by clang beside the g++ build, from the same
# IniText.cpp and TextEncoding.cpp. It carries its own sanitizers, so the sanitizer build does
# not run it again.
if(WITH_SANITIZERS)
    return()
endif()
find_program(YUGEPOT_CLANGXX NAMES clang++-14 clang++)
if(NOT YUGEPOT_CLANGXX)
    message(WARNING "clang++ not found: the settings file fuzz test is left out")
    return()
endif()

set(fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
set(fuzzer ${fuzz_dir}/ProfileFileFuzzer)
set(fuzz_sources ${CMAKE_CURRENT_LIST_DIR}/ProfileFileFuzzer.cpp
    ${PROJECT_SOURCE_DIR}/core/IniText.cpp ${PROJECT_SOURCE_DIR}/core/TextEncoding.cpp)
add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_dir}/found
    COMMAND ${YUGEPOT_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -Werror
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
        -I${PROJECT_SOURCE_DIR}/core ${fuzz_sources} -o ${fuzzer}
    DEPENDS ${fuzz_sources} ${PROJECT_SOURCE_DIR}/core/IniText.h
        ${PROJECT_SOURCE_DIR}/core/TextEncoding.h
    COMMENT "Building the settings file fuzzer with clang"
    VERBATIM)
add_custom_target(ProfileFileFuzzer ALL DEPENDS ${fuzzer})
file(MAKE_DIRECTORY ${fuzz_dir}/found)

# New inputs go to found/ in the build tree, so later runs start from what earlier ones learnt;
# the seeds stay as they are. An input that breaks it is written to the build tree too.
add_test(NAME fuzz_ProfileFile
    COMMAND ${fuzzer} -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -dict=${CMAKE_CURRENT_LIST_DIR}/profile.dict -artifact_prefix=${fuzz_dir}/
        ${fuzz_dir}/found ${CMAKE_CURRENT_LIST_DIR}/corpus)
set_tests_properties(fuzz_ProfileFile PROPERTIES TIMEOUT 300)
