# The monitor: sampling rules, and the monitor against the simulated BMU.
add_qt_test(tst_monitor SOURCES tst_monitor.cpp LIBS lw_trends lw_sim Qt5::Network)
