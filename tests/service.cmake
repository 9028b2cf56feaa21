# The service kit: the traffic log (its pure ring and words, and a session's
# log against the simulated BMU and its fault switches) and configuration
# snapshots; a BMS read tried again.
add_qt_test(tst_trafficlog SOURCES tst_trafficlog.cpp goldenframes.h LIBS lw_session_core)
add_qt_test(tst_sessiontraffic SOURCES tst_sessiontraffic.cpp sessiontestsupport.h LIBS lw_session lw_sim)
add_qt_test(tst_snapshot SOURCES tst_snapshot.cpp LIBS lw_live)
add_qt_test(tst_supportbundle SOURCES tst_supportbundle.cpp sessiontestsupport.h testshard.h LIBS lw_service lw_sim lw_history
    SHARDS 2)
add_qt_test(tst_bmsreadrunner SOURCES tst_bmsreadrunner.cpp sessiontestsupport.h LIBS lw_service lw_sim)
# The service kit in the window: the Traffic page, Save... and Restore..., the
# support bundle with its progress dialog.
add_qt_test(tst_servicekitwindow SOURCES tst_servicekitwindow.cpp livetestsupport.h scriptedbmu.h LIBS lwgui)
