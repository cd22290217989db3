# tsbdj_add_test(NAME name LABELS unit|integration|gui|e2e [slow]
#                SOURCES ... LIBS ... [TIMEOUT seconds] [QT_MAIN])
# QT_MAIN: the binary gets a main() that makes one QApplication for all its
# cases (tests/support/QtTestMain.cpp) instead of GoogleTest's plain main.
# One GoogleTest binary per call; CTest runs it as a single test so that
# fixtures shared by its cases (servers, a QApplication) start once.
find_package(GTest REQUIRED)
function(tsbdj_add_test)
    cmake_parse_arguments(T "QT_MAIN" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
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
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
    if(first_label IN_LIST gui_or_later)
        set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
    if(T_ENV)
        set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT ${T_ENV})
    endif()
endfunction()
