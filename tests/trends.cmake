# The monitor: sampling rules, and the monitor against the simulated BMU.
add_qt_test(tst_monitor SOURCES tst_monitor.cpp LIBS lw_trends lw_sim Qt5::Network)
add_qt_test(tst_cellsreading SOURCES tst_cellsreading.cpp LIBS lw_trends)
# The cells chart and the trends page in the window, against the simulated BMU.
add_qt_test(tst_trendswindow SOURCES tst_trendswindow.cpp livetestsupport.h LIBS lwgui)
