# The update page of the window against the simulated BMU and an FTP server on loopback.
add_qt_test(tst_updatewindow SOURCES tst_updatewindow.cpp livetestsupport.h scriptedbmu.h ftptestserver.h
    LIBS lwgui)
target_compile_definitions(tst_updatewindow PRIVATE FTP_SERVER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/ftpserver.py")
lw_ftp_leak_suppressions(tst_updatewindow)
