add_qt_test(tst_thresholdtable SOURCES tst_thresholdtable.cpp LIBS lw_tools lw_sheet)
