add_qt_test(tst_platformrules SOURCES tst_platformrules.cpp LIBS lw_platform lw_update)
