add_qt_test(tst_historyrecords SOURCES tst_historyrecords.cpp LIBS lw_history)
add_qt_test(tst_historyview SOURCES tst_historyview.cpp LIBS lwgui)
add_qt_test(tst_historyreading SOURCES tst_historyreading.cpp LIBS lwgui lw_sim)
add_qt_test(tst_logtranslation SOURCES tst_logtranslation.cpp LIBS lw_history lw_sheet)
