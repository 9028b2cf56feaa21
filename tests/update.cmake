# Tests of the update path: update files, transfer frames, server list and download.
add_qt_test(tst_updatefiles SOURCES tst_updatefiles.cpp LIBS lw_update)
add_qt_test(tst_updateframes SOURCES tst_updateframes.cpp LIBS lw_update)
add_qt_test(tst_serverlist SOURCES tst_serverlist.cpp LIBS lw_update)
add_qt_test(tst_download SOURCES tst_download.cpp ftptestserver.h LIBS lw_update_exchanges)
target_compile_definitions(tst_download PRIVATE FTP_SERVER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/ftpserver.py")
add_qt_test(tst_updatetransfer SOURCES tst_updatetransfer.cpp scriptedbmu.h LIBS lw_update_exchanges lw_live_exchanges
    lw_history_exchanges lw_sim)

lw_ftp_leak_suppressions(tst_download)
