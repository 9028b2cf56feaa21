# Tests of the update path: update files, transfer frames, server list and download.
add_qt_test(tst_updatefiles SOURCES tst_updatefiles.cpp LIBS lw_update)
add_qt_test(tst_updateframes SOURCES tst_updateframes.cpp LIBS lw_update)
add_qt_test(tst_serverlist SOURCES tst_serverlist.cpp LIBS lw_update)
add_qt_test(tst_filedigests SOURCES tst_filedigests.cpp LIBS lw_update)
add_qt_test(tst_serversettings SOURCES tst_serversettings.cpp LIBS lw_download)
add_qt_test(tst_download SOURCES tst_download.cpp ftptestserver.h LIBS lw_download)
target_compile_definitions(tst_download PRIVATE FTP_SERVER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/ftpserver.py")
add_qt_test(tst_updatetransfer SOURCES tst_updatetransfer.cpp scriptedbmu.h LIBS lw_update_exchanges lw_live_exchanges
    lw_history_exchanges lw_sim)

lw_ftp_leak_suppressions(tst_download)

# lw_keyring_session_test(name program)
# Adds a CTest entry that runs a test program beside a Secret Service of its
# own (keyring-session.sh: private session bus, keyring in a temporary home).
# The program's own entry runs it without any keyring (keyringtestsupport.h).
function(lw_keyring_session_test name program)
    add_test(NAME ${name} COMMAND sh ${CMAKE_SOURCE_DIR}/tests/keyring-session.sh $<TARGET_FILE:${program}>)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LW_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;LC_ALL=C.UTF-8"
        TIMEOUT 240)
endfunction()

# The server password in the system's keyring, with and without one.
add_qt_test(tst_keychainstore SOURCES tst_keychainstore.cpp keyringtestsupport.h LIBS lw_download)
lw_keyring_session_test(tst_keychainstore_keyring tst_keychainstore)
