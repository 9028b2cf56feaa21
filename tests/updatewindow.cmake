# The update page of the window against the simulated BMU and an FTP server on loopback.
add_qt_test(tst_updatewindow SOURCES tst_updatewindow.cpp livetestsupport.h updatewindowsupport.h scriptedbmu.h ftptestserver.h
    LIBS lwgui)
target_compile_definitions(tst_updatewindow PRIVATE FTP_SERVER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/ftpserver.py")
lw_ftp_leak_suppressions(tst_updatewindow)
# The window keeps the server's password in the system's keyring: here it
# finds none (the session bus address points at nothing), so no test of the
# window reaches the user's own.
set_property(TEST tst_updatewindow APPEND PROPERTY ENVIRONMENT
    "DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_CURRENT_BINARY_DIR}/no-session-bus")

# The "Server..." dialog with and without a keyring.
add_qt_test(tst_serverdialog SOURCES tst_serverdialog.cpp keyringtestsupport.h updatewindowsupport.h ftptestserver.h
    LIBS lwgui)
target_compile_definitions(tst_serverdialog PRIVATE FTP_SERVER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/ftpserver.py")
lw_ftp_leak_suppressions(tst_serverdialog)
lw_keyring_session_test(tst_serverdialog_keyring tst_serverdialog)
