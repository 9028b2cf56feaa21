# Tests of the update path: update files, transfer frames, server list and download.
add_qt_test(tst_updatefiles SOURCES tst_updatefiles.cpp LIBS lw_update)
add_qt_test(tst_updateframes SOURCES tst_updateframes.cpp LIBS lw_update)
