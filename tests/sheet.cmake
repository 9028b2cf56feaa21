add_qt_test(tst_tableexport SOURCES tst_tableexport.cpp LIBS lwgui lw_sheet)
add_qt_test(tst_workbookreader SOURCES tst_workbookreader.cpp LIBS lw_sheet)
