add_qt_test(tst_sysinfo SOURCES tst_sysinfo.cpp LIBS lw_live)
add_qt_test(tst_configuration SOURCES tst_configuration.cpp LIBS lw_live)
add_qt_test(tst_bmsblock SOURCES tst_bmsblock.cpp LIBS lw_live)
