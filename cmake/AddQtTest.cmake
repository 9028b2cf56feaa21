# add_qt_test(name SOURCES ... [LIBS ...] [SHARDS n])
# Adds a QtTest executable and its CTest entry (labelled "core" when it links
# nothing but the pure rule libraries: no window, no socket, no simulator).
# SHARDS n: n entries name_0 .. name_{n-1} instead of one, each running every
# n-th test function (tests/testshard.h), so a long test that mostly waits on
# the BMU's timers runs in parallel with itself.
# Tests run offscreen, with the test data folder in the environment, and
# never reach beyond loopback. Each entry has a data folder of its own
# (XDG_DATA_HOME), so what the programs it starts keep for the user (the
# battery archive) stays in the build folder and apart from other tests.
function(add_qt_test name)
    cmake_parse_arguments(T "" "SHARDS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(environment "QT_QPA_PLATFORM=offscreen;LW_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;LC_ALL=C.UTF-8")
    set(entries ${name})
    if(T_SHARDS)
        set(entries)
        math(EXPR last "${T_SHARDS} - 1")
        foreach(i RANGE ${last})
            add_test(NAME ${name}_${i} COMMAND ${name})
            set_tests_properties(${name}_${i} PROPERTIES ENVIRONMENT
                "${environment};LW_TEST_SHARD=${i}/${T_SHARDS};XDG_DATA_HOME=${CMAKE_BINARY_DIR}/tests/home/${name}_${i}"
                TIMEOUT 240)
            list(APPEND entries ${name}_${i})
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT
            "${environment};XDG_DATA_HOME=${CMAKE_BINARY_DIR}/tests/home/${name}" TIMEOUT 240)
    endif()
    # Tests of the pure rules alone: quick, so they also run under the sanitizers in CI.
    set(pure lw_link lw_session_core lw_live lw_mqtt_rules lw_history lw_sheet lw_tools lw_update lw_health lw_charts lw_platform lw_archive_core Qt5::Core Qt5::Network
        PkgConfig::MINIZIP)
    set(core TRUE)
    foreach(lib ${T_LIBS})
        if(NOT lib IN_LIST pure)
            set(core FALSE)
        endif()
    endforeach()
    if(core)
        set_tests_properties(${entries} PROPERTIES LABELS core)
    endif()
endfunction()

# lw_ftp_leak_suppressions(test)
# Under the sanitizers, leaks inside Qt's FTP client are set aside for a test
# that fetches files over FTP (see tests/sanitizers/lsan-ftp.supp); full
# allocation stacks let the pattern see which library made an allocation.
function(lw_ftp_leak_suppressions test)
    if(LW_SANITIZE)
        # The sanitizer options of scripts/test stay; only the stack
        # recording is added and the suppression file swapped.
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
            "LSAN_OPTIONS=set:suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan-ftp.supp:print_suppressions=0"
            "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
    endif()
endfunction()
