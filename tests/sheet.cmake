add_qt_test(tst_tableexport SOURCES tst_tableexport.cpp LIBS lwgui lw_sheet)
