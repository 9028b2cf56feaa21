add_qt_test(tst_chartmodel SOURCES tst_chartmodel.cpp LIBS lw_charts)
add_qt_test(tst_trendseries SOURCES tst_trendseries.cpp LIBS lw_charts)
add_qt_test(tst_trendcsv SOURCES tst_trendcsv.cpp LIBS lw_charts)
