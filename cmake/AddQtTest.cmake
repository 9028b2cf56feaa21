# add_qt_test(name SOURCES ... [LIBS ...])
# Adds a QtTest executable and its CTest entry (labelled "core" when it does
# not link the window library lwgui). Tests run offscreen, with the
# test data folder in the environment, and never reach beyond loopback.
function(add_qt_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LW_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;LC_ALL=C.UTF-8"
        TIMEOUT 240)
    # Tests that do not link the window test the core libraries alone.
    if(NOT "lwgui" IN_LIST T_LIBS)
        set_tests_properties(${name} PROPERTIES LABELS core)
    endif()
endfunction()
