# tsbdj_add_test(NAME name LABELS unit|integration|gui|e2e [slow]
#                SOURCES ... LIBS ... [TIMEOUT seconds] [QT_MAIN]
#                [SOUND_SERVERS pulseaudio pipewire] [RUN_SERIAL])
# QT_MAIN: the binary gets a main() that makes one QApplication for all its
# cases (tests/support/QtTestMain.cpp) instead of GoogleTest's plain main.
# SOUND_SERVERS: CTest runs the binary once per sound server named and rate
# (44.1 and 48 kHz), as
# <name>.<server>.<rate> (for example sound_pulse_test.pipewire.48000, also
# labelled with the server's name), with TSBDJ_TEST_SOUND_SERVER and
# TSBDJ_TEST_SOUND_RATE set for tests/support/TestPulseServer.h. A server
# that is not installed makes its runs skipped (exit code 77), not passed.
# RUN_SERIAL: no other test runs beside it (./test runs two at a time);
# for tests that judge pitch and timing at the sound server's outputs.
# One GoogleTest binary per call; CTest runs it as a single test so that
# fixtures shared by its cases (servers, a QApplication) start once.
find_package(GTest REQUIRED)
function(tsbdj_add_test)
    cmake_parse_arguments(T "QT_MAIN;RUN_SERIAL" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;ENV;SOUND_SERVERS" ${ARGN})
    set(gui_or_later gui integration e2e)
    list(GET T_LABELS 0 first_label)
    if(TSBDJ_UNIT_ONLY AND NOT first_label STREQUAL "unit")
        return()
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_QT_MAIN)
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tsbdj_qttestmain GTest::gtest GTest::gmock)
    else()
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_definitions(${T_NAME} PRIVATE
        TSBDJ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        TSBDJ_BINARY_DIR="${CMAKE_BINARY_DIR}"
        TSBDJ_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(environment)
    if(first_label IN_LIST gui_or_later)
        list(APPEND environment QT_QPA_PLATFORM=offscreen)
    endif()
    list(APPEND environment ${T_ENV})
    if(T_SOUND_SERVERS)
        foreach(server ${T_SOUND_SERVERS})
            foreach(rate 44100 48000)
                set(test ${T_NAME}.${server}.${rate})
                add_test(NAME ${test} COMMAND ${T_NAME})
                set_tests_properties(${test} PROPERTIES LABELS "${T_LABELS};${server}" TIMEOUT ${T_TIMEOUT}
                    SKIP_RETURN_CODE 77
                    ENVIRONMENT "${environment};TSBDJ_TEST_SOUND_SERVER=${server};TSBDJ_TEST_SOUND_RATE=${rate}")
                if(T_RUN_SERIAL)
                    set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
                endif()
            endforeach()
        endforeach()
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
        if(environment)
            set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${environment}")
        endif()
    endif()
endfunction()

# tsbdj_add_fuzz_target(NAME target LIBS ... [SECONDS n] [FUZZ_ARGS ...]
#                       [SPECIAL_BYTES b ...] [REPLAY_SECONDS n]
#                       [REPLAY_ITERATIONS n] [MIN_SEEDS n])
# The fuzz target tests/fuzz/<target>.cpp with its seed corpus
# tests/fuzz/corpus/<target>: always a unit test <target>_replay that runs it
# over the seeds and a bounded run of variations with the shared driver
# tests/support/FuzzReplay.cpp. SPECIAL_BYTES are the byte values the
# variations put in (default: text protocol punctuation), REPLAY_SECONDS and
# REPLAY_ITERATIONS bound the variations (default 30 s, 200000), MIN_SEEDS is
# the fewest seeds the corpus must hold (default 1). In the fuzz build
# (-DTSBDJ_FUZZ=ON with clang) also a libFuzzer binary <target>_fuzz and a
# test, labelled fuzz, that runs it for SECONDS (default 30). Findings land
# in the build folder; the committed corpus stays as it is.
function(tsbdj_add_fuzz_target)
    cmake_parse_arguments(F "" "NAME;SECONDS;REPLAY_SECONDS;REPLAY_ITERATIONS;MIN_SEEDS"
        "LIBS;FUZZ_ARGS;SPECIAL_BYTES" ${ARGN})
    set(source ${CMAKE_SOURCE_DIR}/tests/fuzz/${F_NAME}.cpp)
    set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${F_NAME})
    if(NOT F_SECONDS)
        set(F_SECONDS 30)
    endif()
    tsbdj_add_test(NAME ${F_NAME}_replay LABELS unit
        SOURCES ${source} ${CMAKE_SOURCE_DIR}/tests/support/FuzzReplay.cpp LIBS ${F_LIBS})
    if(TARGET ${F_NAME}_replay)
        target_compile_definitions(${F_NAME}_replay PRIVATE TSBDJ_CORPUS="${corpus}")
        if(F_SPECIAL_BYTES)
            list(JOIN F_SPECIAL_BYTES "," special)
            target_compile_definitions(${F_NAME}_replay PRIVATE TSBDJ_FUZZ_SPECIAL_BYTES=${special})
        endif()
        foreach(setting REPLAY_SECONDS REPLAY_ITERATIONS MIN_SEEDS)
            if(F_${setting})
                target_compile_definitions(${F_NAME}_replay PRIVATE TSBDJ_FUZZ_${setting}=${F_${setting}})
            endif()
        endforeach()
    endif()
    if(TSBDJ_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(t ${F_NAME}_fuzz)
        add_executable(${t} ${source})
        target_compile_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${t} PRIVATE ${F_LIBS})
        set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
        add_test(NAME ${t}
            COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                $<TARGET_FILE:${t}> -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10 ${F_FUZZ_ARGS}
                -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/${F_NAME}- ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}-corpus
                ${corpus})
        math(EXPR limit "${F_SECONDS} + 90")
        set_tests_properties(${t} PROPERTIES LABELS "fuzz" TIMEOUT ${limit})
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}-corpus)
    endif()
endfunction()
