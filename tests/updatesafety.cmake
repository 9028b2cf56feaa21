# The update page's safety: a transfer owns the link until it ends, the
# questions before stopping one, the labels set anew at every evaluation.
add_qt_test(tst_updatesafety SOURCES tst_updatesafety.cpp updatewindowsupport.h livetestsupport.h scriptedbmu.h
    LIBS lwgui)
# No keyring here: the download's login finds none and goes on.
set_property(TEST tst_updatesafety APPEND PROPERTY ENVIRONMENT
    "DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_CURRENT_BINARY_DIR}/no-session-bus")
